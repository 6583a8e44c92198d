/*
 * Checks that a run history can be walked back and forth without changing the result. A debugged
 * run on the chosen engine is driven by random moves through its RunHistory: forward, a few steps
 * back, to any recorded step, or to the previous breakpoint. After every move its state must equal
 * a fresh plain-engine run of the same step count. The Reference records where a straight run
 * stopped at breakpoints, so the previous-breakpoint search can be checked against it.
 */
#include "history_agrees.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "fuzz_support.h"
#include "interp/history.h"
#include "interp/program_run.h"

namespace stackrun::fuzz {

namespace {

/// How far a walk goes: programs that loop forever show their loop well within it.
constexpr int64_t kWalkSteps = 600;
// How many random moves one walk makes.
constexpr int kMoves = 24;

/// The state that going back and forward must reproduce.
struct State {
  RunPhase phase;
  int64_t ip;
  std::string primary;
  std::string secondary;
  std::string tail;
  // The end and resume of each run frame, innermost last.
  std::vector<std::pair<int64_t, int64_t>> runs;
  std::string output;
  bool operator==(const State&) const = default;
};

std::string Bytes(const ByteStack& stack) {
  return std::string(reinterpret_cast<const char*>(stack.data()),
                     static_cast<size_t>(stack.size()));
}

// The command tail is every code byte past the program.
State StateOf(const ProgramRun& run, const HistoryStreams& streams) {
  const Machine& m = run.machine();
  State state{run.phase(),
              m.ip,
              Bytes(m.primary),
              Bytes(m.secondary),
              std::string(m.code.begin() + m.codeLength, m.code.end()),
              {},
              std::string(streams.Output())};
  for (const RunFrame& frame : m.runs) state.runs.emplace_back(frame.end, frame.resume);
  return state;
}

/// What differs between |a| and |b|, by name.
std::string Differences(const State& a, const State& b) {
  std::string names;
  auto note = [&](bool same, const char* name) {
    // Joins the differing names with commas, e.g. "phase, output".
    if (!same) names += names.empty() ? name : std::string(", ") + name;
  };
  note(a.phase == b.phase, "phase");
  note(a.ip == b.ip, "position");
  note(a.primary == b.primary, "primary stack");
  note(a.secondary == b.secondary, "secondary stack");
  note(a.tail == b.tail, "command tail");
  note(a.runs == b.runs, "runs");
  note(a.output == b.output, "output");
  return names;
}

/// Breakpoints on every fifth position and on every label's landing.
void SetBreakpoints(ProgramRun& run) {
  Breakpoints& breakpoints = run.breakpoints();
  // Breakpoints at positions 2, 7, 12 and so on, up to the program's end.
  for (int64_t p = 2; p < run.machine().codeLength; p += 5) {
    breakpoints.Set(p, Breakpoints::kAlways, true);
  }
  for (const LabelDefinition& label : run.labels()) {
    breakpoints.Set(label.position + 3, Breakpoints::kOnLanding, true);
  }
}

/// One machine, its streams and its run, loaded with a program and its whole input.
struct Fixture {
  Fixture(std::string_view source, std::string_view input, Engine engine)
      : console(streams), m(console), run(m) {
    m.engine = engine;
    m.maxRunDepth = kMaxRunDepth;
    streams.AddInput(input);
    streams.CloseInput();
    run.KeepPlaces();
    run.LoadBytes(source);
    SetBreakpoints(run);
  }
  HistoryStreams streams;
  Console console;
  Machine m;
  ProgramRun run;
};

/// A straight run of the plain engine: the state after each number of steps, and where it
/// stopped at breakpoints.
class Reference {
 public:
  Reference(std::string_view source, std::string_view input) : source_(source), input_(input) {
    Fixture straight(source, input, Engine::kPlain);
    // Step returns early at a breakpoint, so each return that stopped at one records its step
    // count; the loop ends when the run leaves kRunning or reaches kWalkSteps.
    while (straight.run.phase() == RunPhase::kRunning && straight.run.steps() < kWalkSteps) {
      straight.run.Step(kWalkSteps - straight.run.steps());
      if (straight.run.stoppedAtBreakpoint()) stops_.push_back(straight.run.steps());
    }
  }

  State At(int64_t step) const {
    Fixture straight(source_, input_, Engine::kPlain);
    // Each query replays from the start in a new fixture, so it costs as many steps as |step|.
    straight.run.Step(step, false);
    return StateOf(straight.run, straight.streams);
  }
  /// The last breakpoint stop before |step| and after |first|, or -1.
  int64_t StopBefore(int64_t step, int64_t first) const {
    int64_t found = -1;
    for (int64_t stop : stops_) {
      // stops_ was filled in rising step order, so the last match is the latest stop strictly
      // between |first| and |step|.
      if (stop < step && stop > first) found = stop;
    }
    return found;
  }

 private:
  std::string_view source_;
  std::string_view input_;
  std::vector<int64_t> stops_;
};

}  // namespace

std::string HistoryDisagreement(std::string_view source, std::string_view input, uint64_t seed,
                                Engine engine) {
  const Reference reference(source, input);
  Fixture debugged(source, input, engine);
  // A checkpoint at every due step, whatever the stacks hold: the walks restore many.
  RunHistory history(debugged.run, debugged.streams,
                     {.memory = 2048, .firstInterval = 4, .maxInterval = 64, .stepsPerByte = 0});
  auto next = [&seed](int64_t bound) {
    // Advances a 64-bit linear congruential generator and uses its high bits, which vary more than
    // its low ones; a bound of 0 or less gives 0.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return bound <= 0 ? 0 : static_cast<int64_t>((seed >> 33) % static_cast<uint64_t>(bound));
  };
  for (int move = 0; move < kMoves; ++move) {
    const int64_t here = history.step();
    // Each of the four moves is drawn with equal odds.
    switch (next(4)) {
      case 0:
        // Forward by 1 to 200 steps, but never past kWalkSteps, and only while the run is short of
        // it.
        if (here < kWalkSteps) history.Forward(1 + next(std::min<int64_t>(200, kWalkSteps - here)));
        break;
      // Back by 1 to 8 steps, clamped at the oldest step the history still holds.
      case 1: history.GoTo(std::max(history.firstStep(), here - 1 - next(8))); break;
      case 2:
        // Any step from firstStep through lastStep inclusive.
        history.GoTo(history.firstStep() + next(history.lastStep() - history.firstStep() + 1));
        break;
      default: {
        const int64_t found = history.PreviousBreakpoint();
        // Only stops after firstStep count, since steps before it have been dropped from the
        // history.
        if (found != reference.StopBefore(here, history.firstStep())) {
          return "the previous breakpoint is not where a straight run stopped";
        }
        if (history.step() != here) return "looking for the previous breakpoint moved the run";
        if (found >= 0) history.GoTo(found);
      }
    }
    if (history.step() < history.firstStep()) return "the run stands before its history";
    const State state = StateOf(debugged.run, debugged.streams);
    const State expected = reference.At(history.step());
    if (!(state == expected)) {
      return "the state after going back and forth is not the straight run's: at step " +
             std::to_string(history.step()) + " after move " + std::to_string(move) + " (" +
             Differences(state, expected) + ")";
    }
  }
  // An empty string means every move agreed.
  return "";
}

}  // namespace stackrun::fuzz
