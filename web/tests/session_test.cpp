// The page's session against the end-to-end table: every case that runs in memory, with its
// input given at once and then ended, writes the same bytes and ends with the same status as
// the interpreter, whether it runs in short slices or stops at a breakpoint on every position;
// and the fast engine stops at breakpoints exactly where the plain one does.
#include "session.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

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

/// The bytes of the error line |line|.
std::string_view LineText(const stackrun::web::PageStreams& streams,
                          const stackrun::web::ReportedLine& line) {
  return streams.Written().substr(line.offset - streams.dropped(), line.size);
}

/// What |session| has written to standard output and standard error as of its step, and its
/// status.
Seen Written(Session& session) {
  Seen seen{"", "", session.status()};
  const std::string_view out = session.streams().Output();
  const auto& kinds = session.streams().tags();
  for (size_t i = 0; i < out.size(); ++i) {
    (kinds[i] == static_cast<uint8_t>(OutputKind::kError) ? seen.err : seen.out) += out[i];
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
      std::vector<std::pair<std::string, int64_t>> seen;
      for (const auto& line : session.streams().reports()) {
        std::string text(LineText(session.streams(), line));
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        seen.emplace_back(text.substr(0, text.size() - 2), line.place);
      }
      EXPECT_EQ(seen, program.lines) << program.source << " on engine " << static_cast<int>(engine);
      // Back where the history starts, only the loader's line was written.
      ASSERT_TRUE(session.GoTo(session.firstStep()));
      for (const auto& line : session.streams().reports()) EXPECT_EQ(line.place, -1);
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
        if (!session.outOfSteps()) continue;
        EXPECT_EQ(session.steps(), limit) << program;
        // Gone back, the run reaches its limit at the same step, with the same bytes.
        ASSERT_TRUE(session.GoTo(limit / 2));
        RunOut(session, slice);
        EXPECT_EQ(Written(session).out, traced.out) << program << " " << limit;
        EXPECT_TRUE(session.outOfSteps());
        EXPECT_EQ(session.steps(), limit) << program;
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
    // Going to a step executes again: counting begins again there.
    ASSERT_TRUE(late.GoTo(1));
    EXPECT_EQ(late.countedFrom(), 1) << program;
    EXPECT_EQ(late.counts().steps, 0) << program;
  }
}

// ---- The history ----

/// What the page shows of a session: the machine, and the output as of its step with the kind
/// of every byte and the error lines.
struct Shown {
  Phase phase;
  int64_t ip;
  std::string primary;
  std::string secondary;
  size_t runs;
  std::string output;
  std::vector<uint8_t> kinds;
  std::vector<std::tuple<size_t, size_t, int64_t, int>> reports;
  bool operator==(const Shown&) const = default;
};

std::string StackBytes(const stackrun::ByteStack& stack) {
  return {reinterpret_cast<const char*>(stack.data()), static_cast<size_t>(stack.size())};
}

Shown ShownBy(Session& session) {
  auto& streams = session.streams();
  const auto& m = session.machine();
  Shown shown{session.phase(),
              m.ip,
              StackBytes(m.primary),
              StackBytes(m.secondary),
              m.runs.size(),
              std::string(streams.Output()),
              {},
              {}};
  shown.kinds.assign(streams.tags().begin(),
                     streams.tags().begin() + static_cast<ptrdiff_t>(shown.output.size()));
  for (const auto& line : streams.reports()) {
    shown.reports.emplace_back(line.offset, line.size, line.place, static_cast<int>(line.kind));
  }
  return shown;
}

/// A session of |program| with all of |input|.
void LoadWithInput(Session& session, std::string_view program, std::string_view input) {
  session.Load(program, "code.txt");
  session.streams().AddInput(input);
  session.streams().CloseInput();
}

/// What a session that only goes forward, a step at a time, shows after each step: entry k
/// after k steps, up to |limit| steps or the end.
std::vector<Shown> StraightRun(std::string_view program, std::string_view input, int64_t limit) {
  Session session;
  LoadWithInput(session, program, input);
  std::vector<Shown> shown{ShownBy(session)};
  while (session.phase() == Phase::kRunning && session.steps() < static_cast<double>(limit)) {
    session.Run(1);
    shown.push_back(ShownBy(session));
  }
  return shown;
}

/// Programs whose output mixes the program's bytes, the interpreter's lines and error lines.
const struct HistoryProgram {
  const char* source;
  const char* input;
} kHistoryPrograms[] = {
    {"*lop 48. :1 01^lop", ""},   // a swap refused every time round the loop
    {"48.:149.", ""},             // one swap refused between two writes
    {",.,.,. 0a.", "ab\n\nc\n"},  // lines read and written back
    {"/1/:\\2 /2/:\\2 4a.", ""},  // swaps refused in command runs
    {"48.|unclosed", ""},         // the loader's line, before the history starts
    {"_-x-;1 01^zzz", ""},        // an invalid operand, and a jump to no label, which ends
};

// Every move of a random walk (forward in slices, to a step, back one instruction, over a run,
// out of one, to the previous breakpoint) shows what the straight run showed at that step:
// the machine, the output bytes and their kinds, and the error lines with their places.
TEST(SessionHistory, RandomWalksShowWhatTheStraightRunShowed) {
  constexpr int64_t kSteps = 300;
  uint64_t seed = 77;
  auto next = [&seed](int64_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int64_t>((seed >> 33) % static_cast<uint64_t>(std::max<int64_t>(bound, 1)));
  };
  for (const HistoryProgram& program : kHistoryPrograms) {
    const std::vector<Shown> straight = StraightRun(program.source, program.input, kSteps);
    const auto last = static_cast<int64_t>(straight.size()) - 1;
    Session session;
    LoadWithInput(session, program.source, program.input);
    for (int64_t p = 1; p < session.machine().codeLength; p += 4) session.SetBreakpoint(p, true);
    for (int move = 0; move < 60; ++move) {
      const auto here = static_cast<int64_t>(session.steps());
      switch (next(5)) {
        case 0:
          if (here < last) session.Run(1 + next(std::min<int64_t>(40, last - here)));
          break;
        case 1: session.GoTo(next(last + 1)); break;
        case 2: session.ReverseContinue(); break;
        default: session.Back(static_cast<stackrun::StepKind>(next(3)));
      }
      const auto step = static_cast<int64_t>(session.steps());
      ASSERT_LE(step, last) << program.source;
      ASSERT_EQ(ShownBy(session), straight[static_cast<size_t>(step)])
          << program.source << " at step " << step << " after move " << move;
    }
  }
}

// The error line of a step that is gone back over leaves the output and its reports; going
// forward again writes it again at the same offset, with its kind, and reports it once.
TEST(SessionHistory, AnErrorLineWrittenAgainIsReportedOnce) {
  Session session;
  LoadWithInput(session, "48.:149.", "\n");
  while (session.Run(100) != Phase::kEnded) {
  }
  const Shown ended = ShownBy(session);
  ASSERT_EQ(ended.reports.size(), 1u);
  const auto [offset, size, place, kind] = ended.reports[0];
  EXPECT_EQ(place, 3);
  EXPECT_TRUE(
      std::all_of(ended.kinds.begin() + static_cast<ptrdiff_t>(offset),
                  ended.kinds.begin() + static_cast<ptrdiff_t>(offset + size),
                  [](uint8_t k) { return k == static_cast<uint8_t>(OutputKind::kRunError); }));
  ASSERT_TRUE(session.GoTo(2));  // after the H, before the swap
  EXPECT_TRUE(session.streams().reports().empty());
  const std::string_view before = session.streams().Output();
  EXPECT_LT(before.size(), offset);
  EXPECT_EQ(before, std::string_view(ended.output).substr(0, before.size()));
  EXPECT_EQ(session.Run(1), Phase::kRunning);
  EXPECT_EQ(session.streams().reports().size(), 1u);
  ASSERT_TRUE(session.GoTo(session.lastStep()));
  EXPECT_EQ(ShownBy(session), ended);
}

/// The depth of the runs under way and the position after each step of a straight run.
struct StraightTrace {
  std::vector<size_t> depth;
  std::vector<int64_t> ip;
  /// The first step after |from| where |holds|(step) is true, or -1.
  template <typename Holds>
  int64_t After(int64_t from, Holds holds) const {
    for (auto k = static_cast<size_t>(from) + 1; k < depth.size(); ++k) {
      if (holds(k)) return static_cast<int64_t>(k);
    }
    return -1;
  }
};

StraightTrace TraceOf(std::string_view program) {
  StraightTrace trace;
  for (const Shown& shown : StraightRun(program, "", 2000)) {
    trace.depth.push_back(shown.runs);
    trace.ip.push_back(shown.ip);
  }
  return trace;
}

// Step over and out of a command run, and back over one, land where the straight run's runs
// say: the first step after the start with no more runs under way (fewer, for step out), and
// the last before it. Run to an instruction stops at the first step that arrives there.
TEST(SessionHistory, MotionsLandWhereTheStraightRunGets) {
  // Two calls: each run jumps to *sub, which writes a star and goes to the end of the program,
  // where the run's jump, not taken, ends it.
  const std::string program = "01/b/u/s/^\\4 01/b/u/s/^\\4 48. *sub 2a. 00 01^ret *ret";
  const StraightTrace trace = TraceOf(program);
  const auto starts = [&](int64_t step) { return trace.depth[static_cast<size_t>(step)]; };
  const int64_t call = trace.After(0, [&](size_t k) { return trace.depth[k] == 1; }) - 1;
  ASSERT_GT(call, 0);
  const int64_t inside = call + 3;
  ASSERT_EQ(starts(inside), 1u);
  struct Motion {
    int64_t from;
    stackrun::StepKind kind;
    int64_t expected;
  };
  const Motion motions[] = {
      {call, stackrun::StepKind::kOver,
       trace.After(call, [&](size_t k) { return trace.depth[k] <= starts(call); })},
      {inside, stackrun::StepKind::kOut,
       trace.After(inside, [&](size_t k) { return trace.depth[k] < starts(inside); })},
      {inside, stackrun::StepKind::kOver,
       trace.After(inside, [&](size_t k) { return trace.depth[k] <= starts(inside); })},
  };
  for (const Motion& motion : motions) {
    Session session;
    LoadWithInput(session, program, "");
    session.Run(motion.from);
    session.StartMotion(motion.kind);
    while (session.Run(7) == Phase::kRunning && !session.paused()) {
    }
    EXPECT_EQ(session.steps(), motion.expected) << static_cast<int>(motion.kind);
    EXPECT_TRUE(session.paused());
    // Back over from there: the last step before it in the same run or one around it.
    const int64_t here = motion.expected;
    int64_t back = here - 1;
    while (back > 0 && starts(back) > starts(here)) --back;
    session.Back(stackrun::StepKind::kOver);
    EXPECT_EQ(session.steps(), back) << static_cast<int>(motion.kind);
  }
  // Run to the star's constant in *sub, from the start and then again from there: the next
  // arrival.
  const auto star = static_cast<int64_t>(program.find("2a."));
  Session session;
  LoadWithInput(session, program, "");
  for (int64_t from = 0, arrival;
       (arrival = trace.After(from, [&](size_t k) { return trace.ip[k] == star; })) > 0;
       from = arrival) {
    ASSERT_TRUE(session.StartRunTo(star + 1));  // inside the instruction: its start counts
    while (session.Run(5) == Phase::kRunning && !session.paused()) {
    }
    EXPECT_EQ(session.steps(), arrival);
    EXPECT_FALSE(session.stoppedAtBreakpoint());
  }
}

// Reverse continue stops at the last breakpoint stop before the current step, stopped at it;
// before the first one it goes back to the start.
TEST(SessionHistory, ReverseContinueStopsWhereGoingForwardStopped) {
  const std::string program = "*lop 41. 01^lop";
  const int64_t mark = static_cast<int64_t>(program.find('.'));
  Session session;
  LoadWithInput(session, program, "");
  session.SetBreakpoint(mark, true);
  std::vector<double> stops;
  for (int i = 0; i < 4; ++i) {
    session.Run(1000);
    ASSERT_TRUE(session.stoppedAtBreakpoint());
    stops.push_back(session.steps());
  }
  session.Run(2);
  for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
    EXPECT_EQ(session.ReverseContinue(), stackrun::web::Landing::kMoved);
    EXPECT_EQ(session.steps(), *stop);
    EXPECT_TRUE(session.stoppedAtBreakpoint());
    EXPECT_EQ(session.machine().ip, mark);
  }
  EXPECT_EQ(session.ReverseContinue(), stackrun::web::Landing::kMoved);
  EXPECT_EQ(session.steps(), 0);
  EXPECT_FALSE(session.stoppedAtBreakpoint());
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
