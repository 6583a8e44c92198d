#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "interp/labels.h"
#include "interp/messages.h"
#include "interp/run_loop.h"
#include "machine/machine.h"

namespace stackrun {

/// Watches a run as it happens: every face that shows a run (the tracer, the page, the debug
/// adapter) learns what happened from these calls, never from the bytes the run wrote. Each
/// member is called at the point its name says; all are optional.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  /// True when Executed and RunEnded are wanted: the run then takes the plain loop, one call
  /// per instruction (stopping at breakpoints as the fast engine does). Read again each time
  /// ProgramRun::Step starts executing.
  virtual bool WatchesInstructions() const { return false; }
  /// The instruction |ran| has executed; |next| is where execution continues (for a `\` that
  /// started a run, codeLength, with |startedRun| set: m.runs.back() is the new run, whose
  /// commands stand at the start of the command tail).
  virtual void Executed(Machine&, const Dispatched& /*ran*/, int64_t /*next*/,
                        bool /*startedRun*/) {}
  /// The innermost run has ended; execution continues at |resume|.
  virtual void RunEnded(Machine&, int64_t /*resume*/) {}

  /// The label pass has found |labels|, in program order; the "Executing " line comes next.
  virtual void LabelsScanned(Machine&, const std::vector<LabelDefinition>& /*labels*/) {}
  /// An error line is about to be written: its |text| as the interpreter holds it (before the
  /// console encodes it), and |place|, where the instruction that writes it stands in the
  /// program text (ProgramPlace; -1 for the loader's line).
  virtual void ErrorLine(ErrorKind, int64_t /*place*/, std::string_view /*text*/) {}
  /// A `,` has read a line and pushes |code|.
  virtual void Read(uint8_t /*code*/) {}
  /// Execution is over for good: the program ended (kNone), halted (kHalt), spent the run's
  /// step limit (kOutOfSteps) or the console failed (kConsoleError). The completion lines, if
  /// any, come after.
  virtual void ExecutionEnded(Machine&, Signal /*why*/) {}
  /// Memory ran out; the interpreter's line on standard error comes next.
  virtual void OutOfMemory() {}
};

}  // namespace stackrun
