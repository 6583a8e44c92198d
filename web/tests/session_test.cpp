// The page's session against the end-to-end table: every case that runs in memory, with its
// input given at once and then ended, writes the same bytes and ends with the same status as
// the interpreter, whether it runs in short slices or stops at a breakpoint on every position;
// and the fast engine stops at breakpoints exactly where the plain one does.
#include "session.h"

#include <map>
#include <sstream>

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

/// What |session| has written to standard output and standard error, and its status.
Seen Written(Session& session) {
  Seen seen{"", "", session.status()};
  const auto& out = session.streams().out();
  const auto& kinds = session.streams().kinds();
  for (size_t i = 0; i < out.size(); ++i) {
    (kinds[i] == static_cast<uint8_t>(OutputKind::kError) ? seen.err : seen.out) +=
        static_cast<char>(out[i]);
  }
  return seen;
}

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
  return Written(session);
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

// Every error line of a run is recorded with the position of the instruction that wrote it,
// or for one run from the command tail, of the `\` of the outermost run.
TEST(SessionReports, ErrorLinesKeepTheirPlaceOnEveryEngine) {
  struct Program {
    const char* source;
    int64_t maxRunDepth;
    std::vector<std::pair<std::string, int64_t>> lines;  // each line and its place
  };
  const std::string swap = "ERROR: Attempt to swap more bytes than exist on the stack. Ignoring.";
  const std::string undefined = "ERROR: Undefined label \"zzz\" requested. jumping To 0 instead.";
  const Program programs[] = {
      {"__:1", 100, {{swap, 2}}},
      {"01^zzz", 100, {{undefined, 2}}},
      // The jump lands on itself once more, with a 1 still on the stack.
      {"01+^zzz$", 100, {{undefined, 3}, {undefined, 3}}},
      // The line of the loading belongs to no instruction.
      {"48.|", 100, {{"ERROR: Unclosed comment in file. Ignoring.", -1}}},
      {"_-x-;1", 100, {{"ERROR: -x is not a valid operand. Ignoring.", 1}}},
      {"/1/:\\2", 100, {{swap, 4}}},
      {"/1/\\\\2", 1, {{"ERROR: Command runs nested too deeply. Ignoring.", 4}}},
      // The outer run jumps back into the program, which starts an inner run: its line belongs
      // to the inner `\\`; once that run ends, the rest of the outer run's tail to the outer one.
      {"01/c/b/a/^\\4*abc/1/:\\2", 100, {{swap, 20}, {swap, 10}, {swap, 20}}},
  };
  for (const auto engine : {stackrun::Engine::kFast, stackrun::Engine::kPlain}) {
    for (const Program& program : programs) {
      Session session;
      session.Load(program.source, "code.txt");
      session.machine().engine = engine;
      session.machine().maxRunDepth = program.maxRunDepth;
      session.streams().CloseInput();
      while (session.Run(1000) != Phase::kEnded) {
      }
      const auto& out = session.streams().out();
      std::vector<std::pair<std::string, int64_t>> seen;
      for (const auto& line : session.streams().reports()) {
        std::string text(out.begin() + static_cast<ptrdiff_t>(line.offset),
                         out.begin() + static_cast<ptrdiff_t>(line.offset + line.size));
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        seen.emplace_back(text.substr(0, text.size() - 2), line.place);
      }
      EXPECT_EQ(seen, program.lines) << program.source << " on engine " << static_cast<int>(engine);
      session.streams().TakeOutput();
      EXPECT_TRUE(session.streams().reports().empty());
    }
  }
}

/// Runs |session| to its end, or to where it waits for input, in slices of |slice| steps.
void RunOut(Session& session, int64_t slice) {
  while (session.Run(slice) == Phase::kRunning) {
  }
}

/// Programs for the step limit and the counts: a loop of jumps, command runs within command
/// runs, a read, a halt, and error lines.
const char* const kLimitedPrograms[] = {
    "00 01 01 01*lop 2a.^lop",
    "07 01/m/u/n/^\\4 2a.#*num /./a/0/'/+ \\5 00 01^ret*ret",
    ",  +30?^no_ 'x *no_ 41.",
    ":3-k 00^zzz 41.#42.",
};

// A step limit ends the run where stackrun-trace --steps ends it: the same bytes on standard
// output, no closing lines, status 124; a limit the run does not reach changes nothing.
TEST(SessionLimits, StepLimitEndsAsTheTracerDoes) {
  for (const char* program : kLimitedPrograms) {
    for (const int64_t limit : {0, 1, 5, 23, 1000}) {
      const e2e::Result traced = Trace(program, {"--steps", std::to_string(limit)}, "7\n");
      for (const int64_t slice : {int64_t{3}, int64_t{1} << 40}) {
        Session session;
        session.SetStepLimit(limit);
        session.Load(program, "code.txt");
        session.streams().AddInput("7\n");
        session.streams().CloseInput();
        RunOut(session, slice);
        const std::string written = Written(session).out;
        EXPECT_EQ(written, traced.out) << program << " " << limit;
        EXPECT_EQ(session.status(), traced.status) << program << " " << limit;
        EXPECT_EQ(session.outOfSteps(), traced.status == stackrun::kExitOutOfSteps);
        if (session.outOfSteps()) EXPECT_EQ(session.steps(), limit) << program;
      }
    }
  }
}

/// The counts of stackrun-trace --summary: "name: count" for each operation that ran, and the
/// deepest stacks and run nesting, by their names.
std::map<std::string, int64_t> TracedCounts(const std::string& program) {
  const e2e::Result traced = Trace(program, {"--summary"}, "7\n");
  std::map<std::string, int64_t> counts;
  std::istringstream lines(traced.file.substr(traced.file.find("\nsummary: ")));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.rfind(": ");
    if (line.starts_with("  ") && colon != std::string::npos) {
      counts[line.substr(2, colon - 2)] = std::stoll(line.substr(colon + 2));
    }
  }
  return counts;
}

/// The counts of |session| under the names TracedCounts gives them.
std::map<std::string, int64_t> SessionCounts(const Session& session) {
  const stackrun::RunCounts& counted = session.counts();
  std::map<std::string, int64_t> counts;
  for (int op = 0; op < stackrun::kOpCount; ++op) {
    if (counted.executed[op] != 0) {
      counts[std::string(stackrun::OpName(static_cast<stackrun::Op>(op)))] = counted.executed[op];
    }
  }
  counts["deepest primary stack"] = counted.deepestPrimary;
  counts["deepest secondary stack"] = counted.deepestSecondary;
  counts["deepest run nesting"] = counted.deepestRuns;
  return counts;
}

// Counting sees what the tracer sees, whether the run goes in slices or stops at a breakpoint
// on every position, where it stops as it does without counting; counting begun during a run
// counts from there.
TEST(SessionCounts, CountsAsTheTracerDoesAndStopsWhereItWould) {
  for (const char* program : kLimitedPrograms) {
    const std::map<std::string, int64_t> traced = TracedCounts(program);
    for (const bool breakEverywhere : {false, true}) {
      Session counting;
      Session plain;
      counting.Count(true);
      for (Session* session : {&counting, &plain}) {
        session->Load(program, "code.txt");
        session->streams().AddInput("7\n");
        session->streams().CloseInput();
        for (int64_t p = 0; breakEverywhere && p < session->machine().codeLength; ++p) {
          session->SetBreakpoint(p, true);
        }
      }
      while (counting.phase() != Phase::kEnded) {
        counting.Run(7);
        plain.Run(7);
        ASSERT_EQ(counting.machine().ip, plain.machine().ip) << program;
        ASSERT_EQ(counting.steps(), plain.steps()) << program;
        ASSERT_EQ(counting.stoppedAtBreakpoint(), plain.stoppedAtBreakpoint()) << program;
      }
      EXPECT_EQ(SessionCounts(counting), traced) << program << " " << breakEverywhere;
      EXPECT_EQ(counting.counts().steps, counting.steps());
      EXPECT_EQ(counting.countedFrom(), 0);
    }
    Session late;
    late.Load(program, "code.txt");
    late.streams().AddInput("7\n");
    late.streams().CloseInput();
    late.Run(2);
    late.Count(true);
    RunOut(late, 5);
    EXPECT_EQ(late.countedFrom(), 2) << program;
    EXPECT_EQ(late.counts().steps, late.steps() - 2) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
