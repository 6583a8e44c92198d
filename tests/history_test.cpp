// A run that goes back: every state it goes back to is the straight run's, output and input
// included, and its memory stays within its limit.
#include "interp/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "history_agrees.h"
#include "interp/program_run.h"
#include "interp/step_motion.h"

namespace stackrun {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// A debugged run of |source| over streams that wait for input.
struct Debugged {
  explicit Debugged(std::string_view source, HistoryLimits limits = {})
      : console(streams), m(console), run(m) {
    run.LoadBytes(source);
    history.emplace(run, streams, limits);
  }
  HistoryStreams streams;
  Console console;
  Machine m;
  ProgramRun run;
  std::optional<RunHistory> history;
};

TEST(History, RandomWalksAgreeWithAStraightRun) {
  const char* pieces[] = {"*abc",    "01^abc",    "00^abc", "01^xyz", "01/c/b/a/^\\4",
                          "/1/2\\2", "/+/\\1",    "-41",    "-$",     "-:1",
                          ";1",      ":2",        "+",      "$",      "@",
                          "48.",     "'",         ",",      "01",     "05",
                          "?",       "!",         "~",      "q",      "#",
                          " ",       "*lop1-^lop"};
  uint32_t seed = 4242;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int program = 0; program < 400; ++program) {
    std::string source;
    for (uint32_t n = 3 + next() % 14; n > 0; --n) source += pieces[next() % std::size(pieces)];
    for (const Engine engine : {Engine::kFast, Engine::kPlain}) {
      ASSERT_EQ(fuzz::HistoryDisagreement(source, "ab\n\nc\n", next(), engine), "")
          << source << " on engine " << static_cast<int>(engine);
    }
  }
}

TEST(History, GalleryProgramsGoBackExactly) {
  for (const auto& entry : std::filesystem::directory_iterator(STACKRUN_EXAMPLES)) {
    if (entry.path().extension() != ".txt") continue;
    const std::string source = Read(entry.path());
    EXPECT_EQ(fuzz::HistoryDisagreement(source, "7\n3\nhello\n\n", 99, Engine::kFast), "")
        << entry.path();
  }
}

// Programs without a command tail (an empty one, one lost in an unclosed comment) and programs
// that end at once.
TEST(History, ProgramsThatAreEmptyOrEndAtOnce) {
  for (const char* source : {"", "|hello", "#", "q", "48."}) {
    for (const Engine engine : {Engine::kFast, Engine::kPlain}) {
      for (uint64_t seed = 0; seed < 16; ++seed) {  // walks that start with every kind of move
        EXPECT_EQ(fuzz::HistoryDisagreement(source, "", seed, engine), "") << source;
      }
    }
  }
}

// Output written after the current step stays in the log; the output as of the step does not
// hold it. Input is read once and read again from the log.
TEST(History, OutputAsOfTheStepAndInputReadAgain) {
  Debugged d(",.48.01");
  EXPECT_EQ(d.history->Forward(), RunPhase::kNeedInput);
  EXPECT_EQ(d.history->step(), 0);
  d.streams.AddInput("Q\n");
  d.history->Forward(4);
  const std::string shown = "Executing code.txt\r\n\r\nQH";
  EXPECT_EQ(d.streams.Output(), shown);
  ASSERT_TRUE(d.history->GoTo(1));  // after the `,`, before either write
  EXPECT_EQ(d.streams.Output(), "Executing code.txt\r\n\r\n");
  EXPECT_EQ(d.streams.Written(), shown);
  ASSERT_TRUE(d.history->GoTo(0));  // before the `,`: the line is read again from the log
  EXPECT_EQ(d.streams.UnreadInput(), "Q\n");
  d.history->Forward(2);
  EXPECT_EQ(d.streams.Output(), "Executing code.txt\r\n\r\nQ");
  EXPECT_EQ(d.history->Forward(), RunPhase::kAtPrompt);  // the prompt waits for its line
  const std::string closed = shown + "\r\n\r\nExecution complete.\r\n>";
  EXPECT_EQ(d.streams.Output(), closed);
  d.streams.AddInput("\n");
  EXPECT_EQ(d.history->Forward(), RunPhase::kEnded);
  ASSERT_TRUE(d.history->GoTo(2));
  EXPECT_EQ(d.run.phase(), RunPhase::kRunning);
  EXPECT_EQ(d.m.primary.size(), 0);
  EXPECT_EQ(d.streams.Written(), closed);
}

// A loop of a million steps within a few kilobytes of checkpoints: the distance between them
// grows, then the oldest go and the history starts later; going before it is refused.
TEST(History, MemoryStaysWithinItsLimit) {
  Debugged d("*lop01^lop", {4096, 8, 256});
  d.history->Forward(1'000'000);
  EXPECT_EQ(d.history->step(), 1'000'000);
  EXPECT_LE(d.history->memory(), 4096u);
  EXPECT_EQ(d.history->interval(), 256);
  EXPECT_GT(d.history->firstStep(), 0);
  EXPECT_FALSE(d.history->GoTo(d.history->firstStep() - 1));
  EXPECT_EQ(d.history->step(), 1'000'000);
  ASSERT_TRUE(d.history->GoTo(d.history->firstStep() + 7));
  EXPECT_EQ(d.history->step(), d.history->firstStep() + 7);
  // After the first step (the `_` at 0 to 2 are one step each, then the loop of three: the
  // constant at 4, the jump at 6, the landing `_` at 3.
  const int64_t stepInLoop = (d.history->step() - 4) % 3;
  EXPECT_EQ(d.m.ip, stepInLoop == 0 ? 4 : stepInLoop == 1 ? 6 : 3);
}

// With its output bounded, a run that prints without end keeps the output log within the
// memory limit as well: the log forgets what lies well before the step where the history
// starts, and what it holds is the straight run's output, up to that step when it goes there.
TEST(History, BoundedOutputStaysWithinTheLimit) {
  const HistoryLimits limits{
      .memory = 1 << 16, .firstInterval = 64, .maxInterval = 1024, .outputBehind = 512};
  const char* source = "*lop 48. 01^lop";
  Debugged d(source, limits);
  d.history->Forward(400'000);
  // Checked at every checkpoint: since the last one, an interval's output at most.
  const auto interval = static_cast<size_t>(limits.maxInterval);
  EXPECT_LE(d.history->memory(), limits.memory + 2 * interval);
  EXPECT_LE(d.streams.Written().size(), limits.memory + interval);
  EXPECT_GT(d.streams.dropped(), 0u);
  const int64_t first = d.history->firstStep();
  ASSERT_TRUE(d.history->GoTo(first));
  Debugged straight(source);
  straight.history->Forward(first);
  ASSERT_EQ(straight.history->step(), first);
  const std::string_view all = straight.streams.Output();
  ASSERT_GE(all.size(), d.streams.dropped() + limits.outputBehind);
  EXPECT_EQ(d.streams.Output(), all.substr(d.streams.dropped()));
  // Unbounded, the log keeps everything from the first byte.
  EXPECT_EQ(straight.streams.dropped(), 0u);
}

// Back over a command run and back out of one, as the debug adapter asks for them.
TEST(History, FindsTheStepsAroundACommandRun) {
  Debugged d("/1/2\\2+$");  // the `\` at 4 runs `2`, `1` from the command area
  d.history->Forward(6);    // `/1` `/2` `\` `2`... `1` ... `+`
  const int64_t here = d.history->step();
  const int64_t depth = static_cast<int64_t>(d.m.runs.size());
  ASSERT_EQ(depth, 0);
  const int64_t before = d.history->FindBack([&](const Machine& m, int64_t) {
    return static_cast<int64_t>(m.runs.size()) <= depth && m.ip == 4;
  });
  EXPECT_EQ(before, 2);  // after the two pushes, at the `\`
  EXPECT_EQ(d.history->step(), here);
}

// The motions back over a command run and out of one land on the last state before the
// current one with no more runs under way (fewer, out of one) than there.
TEST(History, StepsBackOverAndOutOfACommandRun) {
  Debugged d("/ / / \\3+$");  // the `\` at 6 runs three blanks; the run ends at step 7
  d.history->Forward(8);
  const struct {
    int64_t from;
    StepKind kind;
    int64_t expected;
  } motions[] = {
      {7, StepKind::kOver, 3},         // right after the run: back at its `\`
      {6, StepKind::kOut, 3},          // inside it: out of it, at its `\`
      {6, StepKind::kOver, 5},         // inside it: its previous command
      {6, StepKind::kInstruction, 5},  // one instruction, of whatever run
      {4, StepKind::kOver, 3},         // its first command: back over it lands at the `\` too
      {8, StepKind::kOut, -1},         // no run to go back out of
  };
  for (const auto& motion : motions) {
    ASSERT_TRUE(d.history->GoTo(motion.from));
    EXPECT_EQ(FindStepBack(*d.history, motion.kind, d.m), motion.expected)
        << motion.from << " " << static_cast<int>(motion.kind);
    EXPECT_EQ(d.history->step(), motion.from);
  }
}

}  // namespace
}  // namespace stackrun
