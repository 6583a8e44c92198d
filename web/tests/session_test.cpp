// The page's session against the end-to-end table: every case that runs in memory, with its
// input given at once and then ended, writes the same bytes and ends with the same status as
// the interpreter, whether it runs in short slices or stops at a breakpoint on every position.
#include "e2e_test.cpp"  // the table, Cases(), and RunsInMemory
#include "session.h"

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

class SessionAgrees : public testing::TestWithParam<Case> {};

TEST_P(SessionAgrees, SameBytesInSlicesAndAtBreakpoints) {
  const Case& c = GetParam();
  if (!RunsInMemory(c)) GTEST_SKIP() << "needs the process";
  for (const auto& [slice, breakEverywhere] :
       {std::pair<int64_t, bool>{3, false}, {1000, true}}) {
    const Seen seen = RunSession(c, slice, breakEverywhere);
    EXPECT_EQ(seen.out, c.out) << slice;
    EXPECT_EQ(seen.err, c.err) << slice;
    EXPECT_EQ(seen.status, c.status) << slice;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
