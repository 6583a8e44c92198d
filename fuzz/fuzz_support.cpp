#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "interp/fast_run.h"
#include "interp/run.h"

namespace stackrun::fuzz {

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string primary;
  std::string secondary;
  std::string code;
  int64_t stepsLeft;
  size_t runs;
  int64_t next;  ///< where execution would continue

  bool operator==(const Outcome&) const = default;
};

std::string Bytes(const ByteStack& stack) {
  return std::string(reinterpret_cast<const char*>(stack.data()),
                     static_cast<size_t>(stack.size()));
}

/// The fast engine resumed after every kSlice steps, as a caller that runs a program in slices
/// does, within the same budget as one run.
Signal RunFastInSlices(Machine& m) {
  constexpr int64_t kSlice = 7;
  for (int64_t left = m.stepBudget;;) {
    const int64_t slice = std::min(kSlice, left);
    m.stepBudget = slice;
    const Signal stopped = RunFast(m);
    left -= stopped == Signal::kOutOfSteps ? slice : slice - m.stepBudget;
    if (stopped != Signal::kOutOfSteps || left == 0) {
      m.stepBudget = stopped == Signal::kOutOfSteps ? -1 : left;
      return stopped;
    }
  }
}

Outcome RunOnce(std::string_view source, std::string_view input, Engine engine,
                int64_t budget = kStepBudget, bool sliced = false) {
  MemoryStreams streams(input);
  Console console(streams);
  Machine m(console);
  m.engine = engine;
  m.stepBudget = budget;
  m.maxRunDepth = kMaxRunDepth;
  RunHooks hooks;
  if (sliced) hooks.loop = RunFastInSlices;
  int status = RunSource(m, source, hooks);
  return {status,           streams.out(),      streams.err(),
          Bytes(m.primary), Bytes(m.secondary), std::string(m.code.begin(), m.code.end()),
          m.stepBudget,     m.runs.size(),      m.ip};
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

void CheckOneRun(std::string_view source, std::string_view input) {
  Outcome plain = RunOnce(source, input, Engine::kPlain);
  if (plain.status != kExitOk && plain.status != kExitStreamError &&
      plain.status != kExitOutOfSteps) {
    Fail("unexpected exit status");
  }
  if (plain.status == kExitOk && !plain.err.empty()) Fail("standard error written on success");
  // Every other execution path must agree with the plain one in everything it leaves behind.
  if (!(RunOnce(source, input, Engine::kFast) == plain)) Fail("fast and plain runs differ");
  if (!(RunOnce(source, input, Engine::kFast, kStepBudget, true) == plain)) {
    Fail("fast runs in slices and plain runs differ");
  }
  // A program that ends within the budget ends without one too; uncounted, the fast engine
  // runs its fused idioms, which must change nothing either.
  if (plain.status != kExitOutOfSteps) {
    Outcome uncounted = RunOnce(source, input, Engine::kFast, -1);
    uncounted.stepsLeft = plain.stepsLeft;
    if (!(uncounted == plain)) Fail("uncounted fast and plain runs differ");
  }
}

}  // namespace stackrun::fuzz
