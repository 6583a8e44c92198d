// The run driver: loading, the label pass, the main loop and the completion sequence.
#include "interp/run.h"

#include <new>

#include "console/console.h"
#include "interp/dispatch.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/messages.h"
#include "interp/run_loop.h"
#include "loader/loader.h"

namespace stackrun {

namespace {

/// Ends the run in the orderly way: two empty lines, the completion line and the prompt. False
/// when the console failed.
bool FinishRun(Machine& m) {
  Console& console = m.console;
  return console.PrintLine("") && console.PrintLine("") && console.PrintLine(kExecutionComplete) &&
         console.PromptLine(kPrompt);
}

int Fail(Machine& m) {
  m.console.ReportError();
  return kExitStreamError;
}

/// Everything after loading.
int RunLoaded(Machine& m, LoadResult loaded, const RunHooks& hooks) {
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
  ScanLabels(m, hooks.labels);
  if (hooks.beforeRun) hooks.beforeRun(m);
  if (!console.PrintLine({kExecuting, m.sourcePath}) || !console.PrintLine("")) return Fail(m);
  m.runs.reserve(1024);
  Signal stopped = hooks.loop                   ? hooks.loop(m)
                   : m.engine == Engine::kPlain ? RunLoop(m)
                                                : RunFast(m);
  switch (stopped) {
    case Signal::kConsoleError: return Fail(m);
    case Signal::kOutOfSteps: return kExitOutOfSteps;
    default: break;
  }
  return FinishRun(m) ? kExitOk : Fail(m);
}

/// Runs |load| and what follows it; memory running out ends the process with its own text.
template <typename Load>
int Guarded(Machine& m, Load load, const RunHooks& hooks = {}) {
  try {
    return RunLoaded(m, load(), hooks);
  } catch (const std::bad_alloc&) {
    m.console.WriteError(kErrorOutOfMemory);
    return kExitStreamError;
  }
}

}  // namespace

Signal RunLoop(Machine& m) {
  NoObserver none;
  return RunLoopObserved(m, none);
}

int RunProgram(Machine& m, const std::vector<std::string>& args, const RunHooks& hooks) {
  return Guarded(
      m, [&] { return LoadSource(m, args, hooks.sourceMap); }, hooks);
}

int RunSource(Machine& m, std::string_view source, const RunHooks& hooks) {
  return Guarded(
      m, [&] { return LoadSourceBytes(m, source, hooks.sourceMap); }, hooks);
}

}  // namespace stackrun
