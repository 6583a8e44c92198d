// The page's session against the end-to-end table: every case that runs in memory, with its
// input given at once and then ended, writes the same bytes and ends with the same status as
// the interpreter, whether it runs in short slices or stops at a breakpoint on every position;
// and the fast engine stops at breakpoints exactly where the plain one does.
#include "session.h"

#include "e2e_test.cpp"  // the table, Cases(), and RunsInMemory

namespace {

using stackrun::web::OutputKind;
using stackrun::web::Phase;
using stackrun::web::Session;

struct Seen {
  std::string out;
  std::string err;
  int status;
};

/// Runs |c| to its end in slices of |slice| steps; with |breakEverywhere|, with a breakpoint on
/// every position. Both only for the first kWatchedSteps steps: the rest (the nesting limit
/// takes twenty million) runs in one go.
Seen RunSession(const Case& c, int64_t slice, bool breakEverywhere) {
  constexpr double kWatchedSteps = 100000;
  Session session;
  session.Load(c.how.program, "code.txt");
  session.streams().AddInput(c.how.input);
  session.streams().CloseInput();
  for (int64_t p = 0; breakEverywhere && p < session.machine().codeLength; ++p) {
    session.SetBreakpoint(p, true);
  }
  while (session.Run(slice) != Phase::kEnded) {
    EXPECT_NE(session.phase(), Phase::kNeedInput);  // the input has ended: nothing waits
    if (session.phase() == Phase::kNeedInput) break;
    if (session.steps() > kWatchedSteps) {
      session.ClearBreakpoints();
      slice = int64_t{1} << 40;
    }
  }
  Seen seen{"", "", session.status()};
  const auto& out = session.streams().out();
  const auto& kinds = session.streams().kinds();
  for (size_t i = 0; i < out.size(); ++i) {
    (kinds[i] == static_cast<uint8_t>(OutputKind::kError) ? seen.err : seen.out) +=
        static_cast<char>(out[i]);
  }
  return seen;
}

/// Where a session stands after one call of Run.
struct Stop {
  double steps;
  int64_t ip;
  size_t runs;
  Phase phase;
  bool atBreakpoint;
  bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& stop) {
  return out << "{steps " << stop.steps << ", ip " << stop.ip << ", runs " << stop.runs
             << ", phase " << static_cast<int>(stop.phase) << ", at breakpoint "
             << stop.atBreakpoint << "}";
}

/// Which positions hold a breakpoint in a layout of BreakpointStops.
enum class Layout { kEveryPosition, kEveryThird, kLabels };

/// Runs |c| on |engine| with the breakpoints of |layout|, in slices of 50 steps, and returns
/// every stop of its first kCalls calls.
std::vector<Stop> BreakpointStops(const Case& c, stackrun::Engine engine, Layout layout) {
  constexpr int kCalls = 2000;
  Session session;
  session.Load(c.how.program, "code.txt");
  session.machine().engine = engine;
  session.streams().AddInput(c.how.input);
  session.streams().CloseInput();
  for (int64_t p = 0; p < session.machine().codeLength; ++p) {
    if (layout == Layout::kEveryPosition || (layout == Layout::kEveryThird && p % 3 == 0)) {
      session.SetBreakpoint(p, true);
    }
  }
  for (const auto& label : session.labels()) {
    if (layout == Layout::kLabels) session.SetLabelBreakpoint(label.position, true);
  }
  std::vector<Stop> stops;
  for (int call = 0; call < kCalls && session.phase() != Phase::kEnded; ++call) {
    const Phase phase = session.Run(50);
    const auto& m = session.machine();
    stops.push_back({session.steps(), m.ip, m.runs.size(), phase, session.stoppedAtBreakpoint()});
  }
  return stops;
}

class SessionAgrees : public testing::TestWithParam<Case> {};

TEST_P(SessionAgrees, FastEngineStopsAtBreakpointsWhereThePlainOneDoes) {
  const Case& c = GetParam();
  if (!RunsInMemory(c)) GTEST_SKIP() << "needs the process";
  for (const Layout layout : {Layout::kEveryPosition, Layout::kEveryThird, Layout::kLabels}) {
    EXPECT_EQ(BreakpointStops(c, stackrun::Engine::kFast, layout),
              BreakpointStops(c, stackrun::Engine::kPlain, layout))
        << static_cast<int>(layout);
  }
}

TEST_P(SessionAgrees, SameBytesInSlicesAndAtBreakpoints) {
  const Case& c = GetParam();
  if (!RunsInMemory(c)) GTEST_SKIP() << "needs the process";
  for (const auto& [slice, breakEverywhere] : {std::pair<int64_t, bool>{3, false}, {1000, true}}) {
    const Seen seen = RunSession(c, slice, breakEverywhere);
    EXPECT_EQ(seen.out, c.out) << slice;
    EXPECT_EQ(seen.err, c.err) << slice;
    EXPECT_EQ(seen.status, c.status) << slice;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
