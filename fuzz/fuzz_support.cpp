#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "interp/breakpoints.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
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
  FastEngine engine(m);
  for (int64_t left = m.stepBudget;;) {
    const int64_t slice = std::min(kSlice, left);
    m.stepBudget = slice;
    const Signal stopped = engine.Run();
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

/// Where a run with breakpoints stood after each call: its signal, position, runs under way
/// and budget left.
struct Stop {
  Signal signal;
  int64_t ip;
  size_t runs;
  int64_t stepsLeft;
  bool operator==(const Stop&) const = default;
};

/// Breakpoints on every fourth position, from one chosen by the length of the source, and on
/// every other label, where execution enters its definition and where a jump lands.
Breakpoints SomeBreakpoints(const Machine& m, const std::vector<LabelDefinition>& labels) {
  Breakpoints breakpoints;
  breakpoints.Reset(m.codeLength);
  for (int64_t p = m.codeLength % 4; p < m.codeLength; p += 4) {
    breakpoints.Set(p, Breakpoints::kAlways, true);
  }
  for (size_t i = 0; i < labels.size(); i += 2) {
    breakpoints.Set(labels[i].position, Breakpoints::kAlways, true);
    breakpoints.Set(labels[i].position + 3, Breakpoints::kOnLanding, true);
  }
  return breakpoints;
}

/// Runs |source| with SomeBreakpoints on |engine| in slices of a few steps, within
/// kBreakpointBudget steps, and returns every stop; the output and the status come last.
std::vector<Stop> StopsAtBreakpoints(std::string_view source, std::string_view input, Engine engine,
                                     std::string& seen) {
  constexpr int64_t kBreakpointBudget = 3000;
  constexpr int64_t kSlice = 5;
  MemoryStreams streams(input);
  Console console(streams);
  Machine m(console);
  m.maxRunDepth = kMaxRunDepth;
  std::vector<LabelDefinition> labels;
  std::vector<Stop> stops;
  RunHooks hooks;
  hooks.labels = &labels;
  hooks.loop = [&](Machine& machine) {
    const Breakpoints breakpoints = SomeBreakpoints(machine, labels);
    FastEngine fast(machine);
    for (int64_t left = kBreakpointBudget;;) {
      const int64_t slice = std::min(kSlice, left);
      machine.stepBudget = slice;
      const Signal stopped = engine == Engine::kFast
                                 ? fast.Run(&breakpoints)
                                 : RunPlainWithBreakpoints(machine, breakpoints);
      stops.push_back({stopped, machine.ip, machine.runs.size(), machine.stepBudget});
      left -= stopped == Signal::kOutOfSteps ? slice : slice - machine.stepBudget;
      if (stopped != Signal::kOutOfSteps && stopped != Signal::kBreakpoint) return stopped;
      if (left == 0) return Signal::kOutOfSteps;
    }
  };
  const int status = RunSource(m, source, hooks);
  seen = streams.out() + streams.err() + std::to_string(status);
  return stops;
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
  std::string fastSeen, plainSeen;
  if (StopsAtBreakpoints(source, input, Engine::kFast, fastSeen) !=
          StopsAtBreakpoints(source, input, Engine::kPlain, plainSeen) ||
      fastSeen != plainSeen) {
    Fail("fast and plain runs stop at different breakpoints");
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
