// In-process runs that check what the instructions leave on both stacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/run.h"
#include "loader/loader.h"

namespace stackrun {
namespace {

struct StackCase {
  std::string program;
  std::vector<int> primary;    // bottom to top
  std::vector<int> secondary;  // bottom to top
};

std::vector<int> Contents(const ByteStack& stack) {
  return std::vector<int>(stack.data(), stack.data() + stack.size());
}

/// A machine on an in-memory console whose input is one empty line.
struct InMemory {
  explicit InMemory(Engine engine) { m.engine = engine; }
  MemoryStreams streams{"\n"};
  Console console{streams};
  Machine m{console};
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.program; }

class Stacks : public testing::TestWithParam<StackCase> {};

TEST_P(Stacks, AfterRunOnBothEngines) {
  const StackCase& c = GetParam();
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    InMemory run(engine);
    Machine& m = run.m;
    ASSERT_EQ(RunSource(m, c.program), kExitOk);
    EXPECT_EQ(Contents(m.primary), c.primary) << (engine == Engine::kPlain ? "plain" : "fast");
    EXPECT_EQ(Contents(m.secondary), c.secondary) << (engine == Engine::kPlain ? "plain" : "fast");
  }
}

std::vector<int> Codes(const std::string& text) {
  return std::vector<int>(text.begin(), text.end());
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Stacks,
    testing::Values(
        // Constants: two characters, the second read even from the command tail.
        StackCase{"123", {0x12, 0x30}, {}}, StackCase{"ff0ff000", {255, 15, 240, 0}, {}},
        StackCase{"7_", {0x70}, {}}, StackCase{"5", {0x50}, {}},
        StackCase{"/5\\10", {0x50, 0x05}, {}},  // the command left in the tail is read
        // Primary stack instructions and empty stacks reading as zeros.
        StackCase{"09+", {9, 9}, {}}, StackCase{"05010203@", {5, 2, 3, 1}, {}},
        StackCase{"+", {0}, {}}, StackCase{"05@", {0, 5, 0}, {}}, StackCase{"0102$$$", {}, {}},
        // Labels: definitions erased, names of three stored bytes.
        StackCase{"**abc", {0xc0}, {}}, StackCase{"*ab*cd", {0xcd}, {}},
        StackCase{"0a*ab", {0x0a, 0xab}, {}}, StackCase{"01^abc", {0xab, 0xc0}, {}},
        // Secondary prefix and push command: codes, not values.
        StackCase{"-41", {}, Codes("41")}, StackCase{"-4z", {}, Codes("4z")},
        StackCase{"-x", {}, {}}, StackCase{"/\\", {}, Codes("\\")},
        StackCase{"-12-+-@", {}, Codes("221")}, StackCase{"-12-$", {}, Codes("1")},
        StackCase{"-+", {}, {0}},
        // Command runs: fifteen commands at most, operands taken from the following commands.
        StackCase{"-01-23-45-67-89-ab-cd-ef\\f",
                  {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
                  Codes("0")},
        StackCase{"/1/2/3/4/5\\5/6/7\\2\\0", {0x54, 0x32, 0x10, 0x76, 0x76}, {}},
        // Block swaps: the two blocks exchange places, each keeping its order.
        StackCase{"0102:1", {2, 1}, {}}, StackCase{"010203040506:3", {4, 5, 6, 1, 2, 3}, {}},
        StackCase{"0102:0:z:+", {1, 2}, {}}, StackCase{"0102:12", {2, 1, 0x20}, {}},
        StackCase{"0102:", {1, 2}, {}}, StackCase{"070901;1", {9, 7}, {}},
        StackCase{"01020380;1", {1, 3, 2}, {}}, StackCase{"0102ff;1", {2, 1}, {}},
        StackCase{"0501;0", {5}, {}}, StackCase{"00;f", {}, {}},
        StackCase{"-12-34-:2", {}, Codes("3412")}, StackCase{"-12-34/x-;1", {}, Codes("1243")},
        StackCase{"00-12/x-;1", {0}, Codes("21")}, StackCase{"-+-;f", {}, {}},
        StackCase{"-12-:0", {}, Codes("12")},
        // A copy that is only tested leaves the stack as it was, also when it was empty.
        StackCase{"05+07?^big*big", {5}, {}}, StackCase{"+01?^big*big", {}, {}},
        StackCase{"09+^abc*abc", {9}, {}}, StackCase{"+^abc*abc", {}, {}},
        StackCase{"0707+07!^eq_$*eq_", {7, 7}, {}},
        // Commands queued and run at once: the last n pushed run, those below them stay queued.
        StackCase{"/x/+/$\\2", {0}, Codes("x")},
        StackCase{"00" + std::string(3000, '1') + "*abc/c/b/a/^\\4", {}, {}},  // 1501 deep
        // A `+`, `/` or `-` among the name bytes of a jump before it: the jump lands all the same.
        StackCase{"01/-^xy+^def *xy+05#*def", {5}, Codes("-")},
        StackCase{"01/-^xy/x/y\\2 *xy/05#", {5}, Codes("-")},
        StackCase{"01/-^xy/x/1\\2 *xy/05#", {5}, Codes("-")},
        StackCase{"01/-^xy-a1\\2 *xy-05#", {5}, Codes("-")}));

TEST(Run, WriteNumberWritesEveryByteInDecimal) {
  // Every byte from 0 to 255, each followed by a space, from one loop down the stack to the
  // zero below them.
  std::string source = "00", expected;
  for (int value = 255; value >= 0; --value) {
    static constexpr char kHex[] = "0123456789abcdef";
    source += {kHex[value >> 4], kHex[value & 15]};
  }
  source += "*lop' 20. +^lop";
  for (int value = 0; value < 256; ++value) expected += std::to_string(value) + " ";
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    InMemory run(engine);
    ASSERT_EQ(RunSource(run.m, source), kExitOk);
    EXPECT_NE(run.streams.out().find(expected), std::string::npos) << run.streams.out();
  }
}

TEST(Run, NestingLimitLeavesEverythingUnchanged) {
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    InMemory run(engine);
    Machine& m = run.m;
    m.maxRunDepth = 3;
    // Every pass pushes 1 and the commands ^abc, and the run jumps back before its own `\`.
    ASSERT_EQ(RunSource(m, "*abc01/c/b/a/^\\4#"), kExitOk);
    EXPECT_EQ(Contents(m.primary), std::vector<int>(1, 1));
    EXPECT_EQ(Contents(m.secondary), Codes("cba^"));
    EXPECT_EQ(m.runs.size(), 3u);
    EXPECT_NE(run.streams.out().find("ERROR: Command runs nested too deeply. Ignoring.\r\n"),
              std::string::npos);
  }
}

TEST(Run, QueuedConstantsRespectTheNestingLimit) {
  // With no run allowed, each `\` reports instead of running, and the commands stay queued;
  // runs of two too, alone and tested by a jump.
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    InMemory run(engine);
    Machine& m = run.m;
    m.maxRunDepth = 0;
    ASSERT_EQ(RunSource(m, "/1/4\\2-04\\2-10\\2^abc*abc-20_\\2_\\2^abd*abd"), kExitOk);
    EXPECT_EQ(Contents(m.primary), std::vector<int>{}) << static_cast<int>(engine);
    EXPECT_EQ(Contents(m.secondary), Codes("14041020")) << static_cast<int>(engine);
  }
}

TEST(Run, StepBudgetCountsTheSameOnBothEngines) {
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    InMemory run(engine);
    Machine& m = run.m;
    m.stepBudget = 1000;
    EXPECT_EQ(RunSource(m, "*abc01^abc"), kExitOutOfSteps);
    EXPECT_EQ(m.stepBudget, -1);
    EXPECT_EQ(m.primary.size(), 0);  // 250 passes of `_`, `01` and the jump
  }
}

}  // namespace
}  // namespace stackrun

namespace stackrun {
namespace {

/// Standard input that a user types line by line: until a line has come, reading would wait.
class TypedInput final : public ConsoleStreams {
 public:
  void Type(std::string_view text) { pending_ += text; }
  void Close() { closed_ = true; }
  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    out_.append(reinterpret_cast<const char*>(data), size);
    return WriteResult::kOk;
  }
  // Only whole lines are handed out, or the rest once the input is closed.
  size_t ReadIn(uint8_t* buffer, size_t capacity) override {
    size_t available = closed_ ? pending_.size() : pending_.rfind('\n') + 1;
    if (pending_.rfind('\n') == std::string::npos && !closed_) available = 0;
    size_t count = std::min(capacity, available);
    std::copy_n(pending_.data(), count, buffer);
    pending_.erase(0, count);
    return count;
  }
  void WriteErr(std::string_view) override {}
  bool InputWaits() const override { return !closed_ && pending_.find('\n') == std::string::npos; }
  const std::string& out() const { return out_; }

 private:
  std::string pending_;
  std::string out_;
  bool closed_ = false;
};

TEST(Run, ReadingWithoutInputStopsAtTheReadUntilALineComes) {
  for (Engine engine : {Engine::kFast, Engine::kPlain}) {
    for (int64_t budget : {int64_t{-1}, int64_t{100}}) {
      TypedInput input;
      Console console(input);
      Machine m(console);
      LoadSourceBytes(m, "q,'/,\\1'");
      ScanLabels(m);
      auto run = [&] {
        m.stepBudget = budget;
        return engine == Engine::kFast ? RunFast(m) : RunLoop(m);
      };
      const std::string where =
          (engine == Engine::kFast ? "fast " : "plain ") + std::to_string(budget);
      ASSERT_EQ(run(), Signal::kNeedInput) << where;
      EXPECT_EQ(m.ip, 1) << where;
      if (budget >= 0) {
        EXPECT_EQ(m.stepBudget, budget - 1) << where;  // only the `q` ran
      }
      input.Type("A\nB");
      ASSERT_EQ(run(), Signal::kNeedInput) << where;  // the queued `,` in the command tail
      EXPECT_EQ(m.ip, m.codeLength) << where;
      EXPECT_EQ(m.runs.size(), 1u) << where;
      input.Close();
      EXPECT_EQ(run(), Signal::kNone) << where;
      EXPECT_EQ(input.out(), "q#6566") << where;
    }
  }
}

}  // namespace
}  // namespace stackrun

namespace stackrun {
namespace {

/// What a run leaves: the program's output and both stacks.
std::string Outcome(const MemoryStreams& streams, const Machine& m) {
  auto bytes = [](const ByteStack& stack) {
    return std::string(reinterpret_cast<const char*>(stack.data()),
                       static_cast<size_t>(stack.size()));
  };
  return streams.out() + "|" + bytes(m.primary) + "|" + bytes(m.secondary);
}

/// Runs |source| from its first instruction to its end on |engine|, |slice| steps at a time
/// (negative: at once).
std::string RunInSlices(std::string_view source, Engine engine, int64_t slice) {
  MemoryStreams streams(",\n");
  Console console(streams);
  Machine m(console);
  LoadSourceBytes(m, source);
  ScanLabels(m);
  Signal stopped;
  do {
    m.stepBudget = slice;
    stopped = engine == Engine::kFast ? RunFast(m) : RunLoop(m);
  } while (stopped == Signal::kOutOfSteps);
  return Outcome(streams, m);
}

TEST(Run, ARunStoppedAfterEveryStepEndsAsARunAtOnce) {
  for (std::string_view source :
       {"05/'\\106\\0", "05/'\\107\\z", "05/'\\106\\", "05/'/1/\\\\2'", "0205/c/b/a/^\\4*abc'",
        "*lp /2/4\\2$ -30\\2$ 00^lp", "-01-23-45-67-89-ab-cd-ef\\f", "/,\\1'0a0b:1''q#q"}) {
    const std::string whole = RunInSlices(source, Engine::kPlain, -1);
    for (Engine engine : {Engine::kFast, Engine::kPlain}) {
      for (int64_t slice : {1, 2, 3}) {
        EXPECT_EQ(RunInSlices(source, engine, slice), whole)
            << source << (engine == Engine::kFast ? " fast " : " plain ") << slice;
      }
    }
  }
}

}  // namespace
}  // namespace stackrun
