// The one run driver: loading, the label pass, execution in slices, the closing lines and the
// prompt, in the order the interpreter writes them.
#include "interp/program_run.h"

#include <algorithm>
#include <new>

#include "console/console.h"
#include "interp/messages.h"
#include "interp/run.h"
#include "loader/loader.h"

namespace stackrun {

// The loader fills the source map only after KeepPlaces; otherwise it gets null and keeps no
// places.
RunPhase ProgramRun::LoadFile(const std::vector<std::string>& args) {
  return Loading([&] { return LoadSource(m_, args, keepPlaces_ ? &sourceMap_ : nullptr); });
}

RunPhase ProgramRun::LoadBytes(std::string_view source) {
  return Loading([&] { return LoadSourceBytes(m_, source, keepPlaces_ ? &sourceMap_ : nullptr); });
}

template <typename Load>
RunPhase ProgramRun::Loading(Load load) {
  // Every per-run field is reset before loading, so one ProgramRun can load again after an earlier
  // run; limitAtLoad_ keeps the whole run's limit for Rewind.
  sourceMap_ = SourceMap();
  labels_.clear();
  limitAtLoad_ = limit_ = m_.stepBudget;
  steps_ = 0;
  status_ = 0;
  atBreakpoint_ = false;
  outOfMemory_ = false;
  phase_ = RunPhase::kRunning;
  try {
    const LoadResult loaded = load();
    // A file that cannot be opened skips the label pass and the "Executing " line and goes
    // straight to the prompt, so status stays 0 once the prompt's line is read.
    if (loaded == LoadResult::kCannotOpen) {
      if (!m_.console.PrintLine({kCouldNotLoad, m_.sourcePath})) return Failed();
      return AskForLine();
    }
    return Begin(loaded == LoadResult::kUnclosedComment);
  } catch (const std::bad_alloc&) {
    return RanOutOfMemory();
  }
}

RunPhase ProgramRun::Begin(bool unclosedComment) {
  Console& console = m_.console;
  if (unclosedComment) {
    if (m_.observer != nullptr)
      m_.observer->ErrorLine(ErrorKind::kUnclosedComment, -1, kUnclosedComment);
    if (!console.PrintLine(kUnclosedComment)) return Failed();
  }
  // The label list is filled only when places are kept or an observer hears of it.
  ScanLabels(m_, keepPlaces_ || m_.observer != nullptr ? &labels_ : nullptr);
  // Sizing the marks to the new program's length also drops the breakpoints of any earlier load.
  breakpoints_.Reset(m_.codeLength);
  if (m_.observer != nullptr) m_.observer->LabelsScanned(m_, labels_);
  if (!console.PrintLine({kExecuting, m_.sourcePath}) || !console.PrintLine("")) return Failed();
  m_.runs.reserve(1024);
  return phase_;
}

void ProgramRun::Rewind(int64_t steps) {
  steps_ = steps;
  // The limit left after |steps|: with 1000 at load and 300 steps, 700; a run without a limit
  // keeps -1.
  limit_ = limitAtLoad_ < 0 ? -1 : limitAtLoad_ - steps;
  status_ = 0;
  atBreakpoint_ = false;
  outOfMemory_ = false;
  phase_ = RunPhase::kRunning;
}

RunPhase ProgramRun::Step(int64_t budget, bool stopAtBreakpoints) {
  atBreakpoint_ = false;
  if (phase_ == RunPhase::kAtPrompt) return Prompt();
  if (phase_ == RunPhase::kNeedInput && !m_.console.InputWaits()) phase_ = RunPhase::kRunning;
  if (phase_ != RunPhase::kRunning) return phase_;
  // The budget the loops count down: this slice's, the rest of the run's limit, or none.
  const int64_t counted = budget < 0 ? limit_ : limit_ < 0 ? budget : std::min(budget, limit_);
  m_.signal = Signal::kNone;
  m_.stepBudget = counted;
  try {
    const Signal signal = Execute(stopAtBreakpoints);
    // A spent budget ends at -1; a `,` that stopped for input was not charged.
    const int64_t used = counted < 0                     ? 0
                         : signal == Signal::kOutOfSteps ? counted
                                                         : counted - m_.stepBudget;
    steps_ += used;
    if (limit_ >= 0) limit_ -= used;
    // The next Step starts from the rest of the run's limit, not from this slice's budget.
    m_.stepBudget = limit_ == 0 && signal == Signal::kOutOfSteps ? -1 : limit_;
    m_.signal = Signal::kNone;
    return Stopped(signal);
  } catch (const std::bad_alloc&) {
    return RanOutOfMemory();
  }
}

RunPhase ProgramRun::Finish() {
  // Returns once a `,` or the prompt waits for input, or the run has ended.
  while (phase_ == RunPhase::kRunning ||
         (phase_ == RunPhase::kAtPrompt && !m_.console.InputWaits())) {
    Step();
  }
  return phase_;
}

Signal ProgramRun::Execute(bool stopAtBreakpoints) {
  RunObserver* observer = m_.observer;
  // Breakpoints stop execution only when asked for and at least one is set.
  const bool stops = stopAtBreakpoints && !breakpoints_.empty();
  // An observer that watches instructions takes the plain loop even when the fast engine is
  // chosen.
  if (observer != nullptr && observer->WatchesInstructions()) {
    return stops ? RunPlainWithBreakpoints(m_, breakpoints_, observer)
                 : RunLoopObserved(m_, *observer);
  }
  if (m_.engine == Engine::kFast) return engine_.Run(stops ? &breakpoints_ : nullptr);
  return stops ? RunPlainWithBreakpoints(m_, breakpoints_) : RunLoop(m_);
}

RunPhase ProgramRun::Stopped(Signal signal) {
  switch (signal) {
    case Signal::kBreakpoint: atBreakpoint_ = true; return phase_;
    case Signal::kNeedInput: return phase_ = RunPhase::kNeedInput;
    case Signal::kOutOfSteps:
      // Only this slice's budget is spent while the run's limit remains (or there is none), so the
      // phase stays kRunning.
      if (limit_ != 0) return phase_;  // only this slice is spent
      Ended(signal);
      // The whole run's limit is spent: no closing lines and no prompt, just status
      // kExitOutOfSteps.
      return End(kExitOutOfSteps);
    case Signal::kConsoleError: Ended(signal); return Failed();
    default: Ended(signal); return Close();
  }
}

void ProgramRun::Ended(Signal why) {
  if (m_.observer != nullptr) m_.observer->ExecutionEnded(m_, why);
}

RunPhase ProgramRun::Close() {
  Console& console = m_.console;
  if (!console.PrintLine("") || !console.PrintLine("") || !console.PrintLine(kExecutionComplete)) {
    return Failed();
  }
  return AskForLine();
}

RunPhase ProgramRun::AskForLine() {
  if (!m_.console.WritePrompt(kPrompt)) return Failed();
  // Set after the prompt is written, so a later Step resumes with Prompt alone and never writes it
  // twice.
  phase_ = RunPhase::kAtPrompt;
  return Prompt();
}

RunPhase ProgramRun::Prompt() {
  // The phase stays kAtPrompt; Step or Finish calls Prompt again once a line has come.
  if (m_.console.InputWaits()) return phase_;
  try {
    return m_.console.DiscardLine() ? End(kExitOk) : Failed();
  } catch (const std::bad_alloc&) {
    return RanOutOfMemory();
  }
}

RunPhase ProgramRun::Failed() {
  m_.console.ReportError();
  return End(kExitStreamError);
}

RunPhase ProgramRun::RanOutOfMemory() {
  if (m_.observer != nullptr) m_.observer->OutOfMemory();
  m_.console.WriteError(kErrorOutOfMemory);
  // Shares its status with console failure; outOfMemory() tells the two apart.
  outOfMemory_ = true;
  return End(kExitStreamError);
}

RunPhase ProgramRun::End(int status) {
  status_ = status;
  return phase_ = RunPhase::kEnded;
}

}  // namespace stackrun
