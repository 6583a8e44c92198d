// The interpreter's run: one program from loading to the prompt's line, in one go.
#include "interp/run.h"

#include "interp/program_run.h"
#include "interp/run_loop.h"

namespace stackrun {

Signal RunLoop(Machine& m) {
  NoObserver none;
  return RunLoopObserved(m, none);
}

int RunProgram(Machine& m, const std::vector<std::string>& args) {
  ProgramRun run(m);
  run.LoadFile(args);
  run.Finish();
  return run.status();
}

int RunSource(Machine& m, std::string_view source) {
  ProgramRun run(m);
  run.LoadBytes(source);
  run.Finish();
  return run.status();
}

}  // namespace stackrun
