// The run driver: loading, the label pass, the main loop and the completion sequence.
#include "interp/run.h"

#include <new>

#include "console/console.h"
#include "interp/dispatch.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/messages.h"
#include "loader/loader.h"

namespace stackrun {

namespace {

/// Ends the process in the orderly way: two empty lines, the completion line and the prompt.
int FinishRun(Machine& m) {
  Console& console = m.console;
  bool ok = console.PrintLine("") && console.PrintLine("") &&
            console.PrintLine(kExecutionComplete) && console.PromptLine(kPrompt);
  return ok ? kExitOk : kExitStreamError;
}

int Fail(Machine& m) {
  m.console.ReportError();
  return kExitStreamError;
}

/// Everything after loading.
int RunLoaded(Machine& m, LoadResult loaded) {
  Console& console = m.console;
  if (loaded == LoadResult::kCannotOpen) {
    if (!console.PrintLine({kCouldNotLoad, m.sourcePath}) || !console.PromptLine(kPrompt)) {
      return Fail(m);
    }
    return kExitOk;
  }
  if (loaded == LoadResult::kUnclosedComment && !console.PrintLine(kUnclosedComment)) {
    return Fail(m);
  }
  ScanLabels(m);
  if (!console.PrintLine({kExecuting, m.sourcePath}) || !console.PrintLine("")) return Fail(m);
  m.runs.reserve(1024);
  switch (m.engine == Engine::kPlain ? RunLoop(m) : RunFast(m)) {
    case Signal::kConsoleError: return Fail(m);
    case Signal::kOutOfSteps: return kExitOutOfSteps;
    default: break;
  }
  return FinishRun(m) == kExitOk ? kExitOk : Fail(m);
}

/// Runs |load| and what follows it; memory running out ends the process with its own text.
template <typename Load>
int Guarded(Machine& m, Load load) {
  try {
    return RunLoaded(m, load());
  } catch (const std::bad_alloc&) {
    m.console.WriteError(kErrorOutOfMemory);
    return kExitStreamError;
  }
}

}  // namespace

Signal RunLoop(Machine& m) {
  int64_t pos = m.ip;
  if (pos >= m.codeLength) return Signal::kNone;
  for (;;) {
    if (m.stepBudget >= 0 && m.stepBudget-- == 0) return Signal::kOutOfSteps;
    pos = Execute(m, pos) + 1;
    if (m.signal != Signal::kNone) {
      if (m.signal != Signal::kRunStarted) break;
      m.signal = Signal::kNone;  // the first command runs before any end test
      continue;
    }
    // The end test comes after each instruction; a finished run resumes its starter, whose
    // own end is then tested as well.
    while (!m.runs.empty() && pos >= m.runs.back().end) {
      pos = m.runs.back().resume;
      m.runs.pop_back();
    }
    if (m.runs.empty() && pos >= m.codeLength) break;
  }
  m.ip = pos;
  return m.signal;
}

int RunProgram(Machine& m, const std::vector<std::string>& args) {
  return Guarded(m, [&] { return LoadSource(m, args); });
}

int RunSource(Machine& m, std::string_view source) {
  return Guarded(m, [&] { return LoadSourceBytes(m, source); });
}

}  // namespace stackrun
