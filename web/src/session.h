#pragma once

// A run of one program for the playground, driven in slices of steps: the page loads a
// source, runs up to N steps at a time and reads the machine between slices. Standard input is
// fed line by line as the page gets it; a `,` or the final prompt that finds no line waits for
// one instead of reading the end of the input (the engines stop with Signal::kNeedInput). The
// run has a history: it goes back to any step since the history starts, and the output and
// its error lines are those written up to the step where the run stands.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/breakpoints.h"
#include "interp/history.h"
#include "interp/labels.h"
#include "interp/program_run.h"
#include "interp/run.h"
#include "interp/run_counts.h"
#include "interp/run_observer.h"
#include "interp/step_motion.h"
#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun::web {

/// Which kind of output a byte is: the program's bytes, the interpreter's lines, its stream
/// errors (standard error), or an error line of the run. The tag of the byte in the log.
enum class OutputKind : uint8_t { kProgram = 0, kInterpreter = 1, kError = 2, kRunError = 3 };

/// An error line of the run: |size| bytes of the output from offset |offset|, of |kind|,
/// written by the instruction at program position |place| (see ProgramPlace; -1 for the
/// loader's line).
struct ReportedLine {
  size_t offset;
  size_t size;
  int64_t place;
  ErrorKind kind;
};

/// The history's streams, whose output log keeps the kind of every byte, and the error lines
/// of the run with their places. Going back and forward again writes the same lines at the
/// same offsets: each is reported once.
class PageStreams final : public HistoryStreams {
 public:
  WriteResult WriteOut(const uint8_t* data, size_t size) override;
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override;
  void WriteErr(std::string_view text) override;

  /// The next interpreter line is an error line of |kind| of the instruction at program
  /// position |place|.
  void ExpectReport(int64_t place, ErrorKind kind) { expected_ = ReportedLine{0, 0, place, kind}; }
  /// The error lines in Output(): those the log holds, written before the current step.
  std::span<const ReportedLine> reports() const;

 private:
  void Report(const uint8_t* data, size_t size);

  std::optional<ReportedLine> expected_;  ///< the next line's, when it is an error line
  std::vector<ReportedLine> reports_;     ///< by offset, also those after the current step
};

/// Where a session stands: see RunPhase.
using Phase = RunPhase;

/// Tells the page's streams which interpreter line is an error line, and where it belongs;
/// while counting, counts every instruction (the run then takes the plain loop).
class PageWatch final : public RunObserver {
 public:
  explicit PageWatch(PageStreams& streams) : streams_(streams) {}
  void ErrorLine(ErrorKind kind, int64_t place, std::string_view) override {
    streams_.ExpectReport(place, kind);
  }
  bool WatchesInstructions() const override { return counting_; }
  void Executed(Machine& m, const Dispatched& ran, int64_t, bool) override {
    counts_.Count(m, ran.op());
  }

  /// Counts from now on, from nothing; or no longer.
  void Count(bool on) {
    counting_ = on;
    if (on) counts_ = RunCounts();
  }
  bool counting() const { return counting_; }
  const RunCounts& counts() const { return counts_; }

 private:
  PageStreams& streams_;
  bool counting_ = false;
  RunCounts counts_;
};

/// How a motion back ended.
enum class Landing : int32_t {
  kMoved = 0,         ///< where it was asked to go, or step 0 when that lies before
  kHistoryStart = 1,  ///< at the step where the history starts, which has forgotten before
};

class Session {
 public:
  /// Loads |source| as the file |name| and writes what comes before the first instruction.
  void Load(std::string_view source, std::string_view name);
  /// Runs at most |maxSteps| instructions (or finishes at the prompt); returns the phase. The
  /// fast engine runs, stops at breakpoints too, and keeps its prepared program from call to
  /// call; with machine().engine set to Engine::kPlain, the plain one. Memory running out ends
  /// the session as it ends the interpreter: "Error: out of memory", status 255. A motion
  /// under way (StartMotion, StartRunTo) goes on instead, and stops where it arrives. With
  /// |maxSteps| 0, takes only what came: a line for a read that waits or for the prompt.
  Phase Run(int64_t maxSteps);

  /// Starts a motion forward over or out of a command run, which Run carries on.
  void StartMotion(StepKind kind);
  /// Starts a run to the instruction that holds program position |position|, which Run
  /// carries on until it arrives there, after one step at least; false when no instruction
  /// holds it.
  bool StartRunTo(int64_t position);
  /// Ends the motion under way, wherever it is.
  void EndMotion();
  /// The last Run stopped short of its steps: at a breakpoint, or where its motion arrived.
  bool paused() const { return paused_; }

  /// Goes back as a motion of |kind| does (see FindStepBack); the run stays where it stands
  /// when it stands where the history starts.
  Landing Back(StepKind kind);
  /// Back to the last step where going forward stopped at a breakpoint, or where the history
  /// starts.
  Landing ReverseContinue();
  /// Goes to |step|, from firstStep() to lastStep(), passing over breakpoints; false (and
  /// nothing changes) outside.
  bool GoTo(int64_t step);
  int64_t firstStep() const { return loaded_ ? loaded_->history->firstStep() : 0; }
  int64_t lastStep() const { return loaded_ ? loaded_->history->lastStep() : 0; }

  /// Breakpoints: execution stops before the instruction at a marked position. A label
  /// breakpoint marks its definition, which execution reaches by falling into it or by a jump.
  void SetBreakpoint(int64_t position, bool on);
  /// |position| is that of the label's `*`; other positions are ignored.
  void SetLabelBreakpoint(int64_t position, bool on);
  void ClearBreakpoints();
  /// Where the run stands is a breakpoint's: the last Run stopped there, or going back did.
  bool stoppedAtBreakpoint() const { return loaded_ && atBreakpoint_; }
  /// The session ended because memory ran out.
  bool outOfMemory() const { return loaded_ && loaded_->run.outOfMemory(); }

  /// The loads from now on may execute |limit| instructions in all (negative: no limit); the
  /// run that spends them ends as the interpreter's step limit ends it: no closing lines,
  /// status kExitOutOfSteps.
  void SetStepLimit(int64_t limit) { stepLimit_ = limit; }
  /// The session ended at its step limit.
  bool outOfSteps() const { return phase() == Phase::kEnded && status() == kExitOutOfSteps; }

  /// Counts the instructions executed from now on, by kind (see RunCounts), in this run and
  /// the next ones; or no longer. Counting takes the plain loop.
  void Count(bool on);
  bool counting() const { return counting_; }
  /// What was counted since counting began, in this run or at its load.
  const RunCounts& counts() const { return loaded_->watch.counts(); }
  /// The step of this run at which counting began.
  double countedFrom() const { return countedFrom_; }

  bool loaded() const { return loaded_ != nullptr; }
  PageStreams& streams() { return loaded_->streams; }
  Machine& machine() { return loaded_->machine; }
  const SourceMap& sourceMap() const { return loaded_->run.sourceMap(); }
  const std::vector<LabelDefinition>& labels() const { return loaded_->run.labels(); }
  Phase phase() const { return loaded_ ? loaded_->run.phase() : Phase::kEmpty; }
  int status() const { return loaded_ ? loaded_->run.status() : 0; }
  double steps() const { return loaded_ ? static_cast<double>(loaded_->run.steps()) : 0; }

 private:
  /// Everything one load makes; the console keeps a reference to the streams, the machine
  /// one to the console, the run one to the machine, the history to the run and the streams,
  /// so they live and go together.
  struct Loaded {
    Loaded() : console(streams), machine(console), run(machine), watch(streams) {
      run.KeepPlaces();
      run.Observe(&watch);
    }
    PageStreams streams;
    Console console;
    Machine machine;
    ProgramRun run;
    PageWatch watch;
    std::optional<RunHistory> history;
  };

  /// Carries the motion under way on for at most |budget| steps.
  void Move(int64_t budget);
  /// Goes to |target|, or where the history starts when it is -1.
  Landing Land(int64_t target);
  /// The last Run stopped where the run to an instruction goes.
  bool ArrivedAtTarget() const;
  /// The person's own breakpoint marks the instruction a run to it goes to.
  bool MarkedByPerson() const;
  void CountFromHere();

  std::unique_ptr<Loaded> loaded_;
  int64_t stepLimit_ = -1;
  bool counting_ = false;
  double countedFrom_ = 0;
  std::optional<StepMotion> motion_;  ///< over or out of a command run
  int64_t target_ = -1;               ///< where the run to an instruction goes, or -1
  bool paused_ = false;
  bool atBreakpoint_ = false;
};

}  // namespace stackrun::web
