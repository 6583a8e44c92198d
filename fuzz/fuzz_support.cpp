#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "input_streams.h"
#include "interp/breakpoints.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/program_run.h"
#include "interp/run.h"

namespace stackrun::fuzz {

namespace {

/// What a run wrote to standard output and standard error.
struct Written {
  std::string out;
  std::string err;
};

/// Standard streams in memory for the runs of one input. Recording, they keep what the run
/// writes; checking, they compare every write with a recording as it comes and keep only
/// whether the run still agrees, so that a run which writes megabytes copies none of them.
class FuzzStreams final : public InputStreams {
 public:
  /// Streams that record into |record|, which they empty first (keeping its capacity).
  static FuzzStreams Recording(std::string_view input, Written& record) {
    record.out.clear();
    record.err.clear();
    return FuzzStreams(input, &record, nullptr);
  }
  /// Streams that compare with |expected|, which must outlive them.
  static FuzzStreams Checking(std::string_view input, const Written& expected) {
    return FuzzStreams(input, nullptr, &expected);
  }

  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    Take({reinterpret_cast<const char*>(data), size}, &Written::out, outAt_);
    return WriteResult::kOk;
  }
  void WriteErr(std::string_view text) override { Take(text, &Written::err, errAt_); }

  /// Checking: whether the run wrote exactly the recording, no more and no less.
  bool Agrees() const {
    return agrees_ && outAt_ == expected_->out.size() && errAt_ == expected_->err.size();
  }

 private:
  /// |text| written to |stream| (Written::out or Written::err), which has taken |at| bytes.
  void Take(std::string_view text, std::string Written::*stream, size_t& at) {
    if (record_ != nullptr) {
      (record_->*stream).append(text);
    } else {
      // Past a difference |at| may pass the recording's end, where compare would throw.
      agrees_ = agrees_ && (expected_->*stream).compare(at, text.size(), text) == 0;
    }
    at += text.size();
  }

  FuzzStreams(std::string_view input, Written* record, const Written* expected)
      : InputStreams(input), record_(record), expected_(expected) {}

  Written* const record_;          ///< null when checking
  const Written* const expected_;  ///< null when recording
  size_t outAt_ = 0;
  size_t errAt_ = 0;
  bool agrees_ = true;
};

/// What a run leaves behind besides its output.
struct Outcome {
  int status;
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

/// How RunOnce executes a program.
enum class Path { kPlain, kFast, kFastInSlices };

/// Runs |source| over |streams| on |path| within |budget| steps (negative: uncounted).
Outcome RunOnce(std::string_view source, ConsoleStreams& streams, Path path, int64_t budget) {
  Console console(streams);
  Machine m(console);
  m.engine = path == Path::kPlain ? Engine::kPlain : Engine::kFast;
  m.stepBudget = budget;
  m.maxRunDepth = kMaxRunDepth;
  ProgramRun run(m);
  run.LoadBytes(source);
  // A caller that runs a program in slices resumes after every few steps.
  constexpr int64_t kSlice = 7;
  if (path == Path::kFastInSlices) {
    while (run.Step(kSlice) == RunPhase::kRunning) {
    }
  }
  const int status = run.Finish() == RunPhase::kEnded ? run.status() : -1;
  return {status,
          Bytes(m.primary),
          Bytes(m.secondary),
          std::string(m.code.begin(), m.code.end()),
          m.stepBudget,
          m.runs.size(),
          m.ip};
}

/// Where a run with breakpoints stood after each slice: its phase, whether it stopped at a
/// breakpoint, its position, runs under way and steps so far.
struct Stop {
  RunPhase phase;
  bool atBreakpoint;
  int64_t ip;
  size_t runs;
  int64_t steps;
  bool operator==(const Stop&) const = default;
};

/// Every stop of a run with breakpoints, then its exit status.
struct StoppedRun {
  std::vector<Stop> stops;
  int status;
  bool operator==(const StoppedRun&) const = default;
};

/// Breakpoints on every fourth position, from one chosen by the length of the source, and on
/// every other label, where execution enters its definition and where a jump lands.
void SetSomeBreakpoints(ProgramRun& run) {
  Breakpoints& breakpoints = run.breakpoints();
  const int64_t codeLength = run.machine().codeLength;
  for (int64_t p = codeLength % 4; p < codeLength; p += 4) {
    breakpoints.Set(p, Breakpoints::kAlways, true);
  }
  const std::vector<LabelDefinition>& labels = run.labels();
  for (size_t i = 0; i < labels.size(); i += 2) {
    breakpoints.Set(labels[i].position, Breakpoints::kAlways, true);
    breakpoints.Set(labels[i].position + 3, Breakpoints::kOnLanding, true);
  }
}

/// Runs |source| over |streams| with SetSomeBreakpoints on |engine| in slices of a few steps,
/// within kSlicedBudget steps, and writes every stop into |stopped|.
void StopsAtBreakpoints(std::string_view source, ConsoleStreams& streams, Engine engine,
                        StoppedRun& stopped) {
  constexpr int64_t kSlice = 5;
  Console console(streams);
  Machine m(console);
  m.maxRunDepth = kMaxRunDepth;
  m.engine = engine;
  m.stepBudget = kSlicedBudget;
  ProgramRun run(m);
  run.KeepPlaces();
  stopped.stops.clear();
  run.LoadBytes(source);
  SetSomeBreakpoints(run);
  while (run.phase() == RunPhase::kRunning) {
    run.Step(kSlice);
    stopped.stops.push_back(
        {run.phase(), run.stoppedAtBreakpoint(), m.ip, m.runs.size(), run.steps()});
  }
  stopped.status = run.Finish() == RunPhase::kEnded ? run.status() : -1;
}

}  // namespace

void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void CheckEngines(std::string_view source, std::string_view input) {
  static Written reference;  // static: its buffers keep their capacity from input to input
  FuzzStreams recording = FuzzStreams::Recording(input, reference);
  const Outcome plain = RunOnce(source, recording, Path::kPlain, kStepBudget);
  if (plain.status != kExitOk && plain.status != kExitStreamError &&
      plain.status != kExitOutOfSteps) {
    Fail("unexpected exit status");
  }
  if (plain.status == kExitOk && !reference.err.empty()) Fail("standard error written on success");
  FuzzStreams fast = FuzzStreams::Checking(input, reference);
  if (!(RunOnce(source, fast, Path::kFast, kStepBudget) == plain) || !fast.Agrees()) {
    Fail("fast and plain runs differ");
  }
  // A program that ends within the budget ends without one too; uncounted, the fast engine
  // runs its fused idioms, which must change nothing either.
  if (plain.status != kExitOutOfSteps) {
    FuzzStreams uncounted = FuzzStreams::Checking(input, reference);
    Outcome outcome = RunOnce(source, uncounted, Path::kFast, -1);
    outcome.stepsLeft = plain.stepsLeft;
    if (!(outcome == plain) || !uncounted.Agrees()) Fail("uncounted fast and plain runs differ");
  }
}

void CheckSlices(std::string_view source, std::string_view input) {
  static Written reference;  // static: its buffers keep their capacity from input to input
  FuzzStreams recording = FuzzStreams::Recording(input, reference);
  const Outcome plain = RunOnce(source, recording, Path::kPlain, kSlicedBudget);
  FuzzStreams sliced = FuzzStreams::Checking(input, reference);
  if (!(RunOnce(source, sliced, Path::kFastInSlices, kSlicedBudget) == plain) || !sliced.Agrees()) {
    Fail("fast runs in slices and plain runs differ");
  }
  static StoppedRun expected, stopped;  // static, as reference is
  FuzzStreams plainStops = FuzzStreams::Recording(input, reference);
  StopsAtBreakpoints(source, plainStops, Engine::kPlain, expected);
  FuzzStreams fastStops = FuzzStreams::Checking(input, reference);
  StopsAtBreakpoints(source, fastStops, Engine::kFast, stopped);
  if (!(stopped == expected) || !fastStops.Agrees()) {
    Fail("fast and plain runs stop at different breakpoints");
  }
}

}  // namespace stackrun::fuzz
