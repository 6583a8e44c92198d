#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interp/breakpoints.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/run_observer.h"
#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun {

/// Where a run stands. The numbers are the page's too.
enum class RunPhase : int32_t {
  kEmpty = 0,      ///< nothing loaded
  kRunning = 1,    ///< more instructions to execute
  kNeedInput = 2,  ///< a `,` waits for a line that has not come; m.ip is at it
  kAtPrompt = 3,   ///< the closing lines and the prompt are written; the prompt waits for a line
  kEnded = 4,      ///< the process would have exited with status()
};

/// One run of one program, from loading to the prompt's line: the only place that knows the
/// order of the interpreter's own lines. Every face drives it: the interpreter to the end in
/// one Step, the tracer with an observer, the page and the debug adapter in slices. Streams that
/// cannot wait for input (ConsoleStreams::InputWaits) make a `,` and the final prompt stop the
/// run until a line has come.
class ProgramRun {
 public:
  /// A run on |m|, whose console it writes to. m.stepBudget, when not negative, limits the
  /// whole run: spending it ends the run with kExitOutOfSteps and no closing lines, and leaves
  /// m.stepBudget as the loops leave it (-1 once spent).
  explicit ProgramRun(Machine& m) : m_(m), engine_(m) {}

  /// Loads keep the source map and the list of label definitions (sourceMap(), labels()), which
  /// the faces that show places need; the interpreter saves the time.
  void KeepPlaces() { keepPlaces_ = true; }
  /// From now on |observer| (or nobody) hears of the run; it outlives the run.
  void Observe(RunObserver* observer) { m_.observer = observer; }

  /// Loads the file named by |args| (entry 1, or code.txt), then begins: see LoadBytes. A file
  /// that cannot be opened gets its line and the prompt, and ends the run with status 0.
  RunPhase LoadFile(const std::vector<std::string>& args);
  /// Loads |source| as the file m.sourcePath and begins: the unclosed-comment line, the label
  /// pass, the "Executing " line and an empty line.
  RunPhase LoadBytes(std::string_view source);

  /// Executes at most |budget| instructions (negative: no limit of its own), stopping early at
  /// a breakpoint, at a `,` that waits for input and at the end; at the end writes the closing
  /// lines and the prompt and reads the prompt's line. Returns the phase.
  RunPhase Step(int64_t budget = -1) { return Step(budget, true); }
  /// Step, passing over breakpoints unless |stopAtBreakpoints|.
  RunPhase Step(int64_t budget, bool stopAtBreakpoints);
  /// The machine and the streams have been put back to where they stood after |steps|
  /// instructions, with more to execute: the run goes on from there, its limit as it was then.
  void Rewind(int64_t steps);
  /// Step until the run ends or waits for input.
  RunPhase Finish();

  Machine& machine() { return m_; }
  const Machine& machine() const { return m_; }
  RunPhase phase() const { return phase_; }
  int status() const { return status_; }
  bool outOfMemory() const { return outOfMemory_; }
  /// The last Step stopped at a breakpoint.
  bool stoppedAtBreakpoint() const { return atBreakpoint_; }
  /// Instructions executed so far, counted while a budget or a limit counts them: exact for
  /// runs driven in slices, 0 for a run to the end without a limit.
  int64_t steps() const { return steps_; }
  const SourceMap& sourceMap() const { return sourceMap_; }
  const std::vector<LabelDefinition>& labels() const { return labels_; }
  /// Marks on the program's positions, reset at every load; the fast engine follows them.
  Breakpoints& breakpoints() { return breakpoints_; }

 private:
  template <typename Load>
  RunPhase Loading(Load load);
  RunPhase Begin(bool unclosedComment);
  Signal Execute(bool stopAtBreakpoints);
  RunPhase Stopped(Signal signal);
  /// Tells the observer that execution is over.
  void Ended(Signal why);
  /// The closing lines, then AskForLine.
  RunPhase Close();
  /// Writes the prompt, then reads its line unless the input waits.
  RunPhase AskForLine();
  RunPhase Prompt();
  /// The console failed: its text on standard error, status 255.
  RunPhase Failed();
  RunPhase RanOutOfMemory();
  RunPhase End(int status);

  Machine& m_;
  FastEngine engine_;
  SourceMap sourceMap_;
  std::vector<LabelDefinition> labels_;
  Breakpoints breakpoints_;
  RunPhase phase_ = RunPhase::kEmpty;
  int status_ = 0;
  int64_t limit_ = -1;  ///< instructions the whole run may still execute; negative: no limit
  int64_t limitAtLoad_ = -1;
  int64_t steps_ = 0;
  bool atBreakpoint_ = false;
  bool outOfMemory_ = false;
  bool keepPlaces_ = false;
};

}  // namespace stackrun
