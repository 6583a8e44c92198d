// `stackrun.js FILE` under node: the interpreter's own entry, over the real file system and
// standard streams. Output goes out at once: the buffer of the native build writes from a
// thread of its own, which this build has not.
#include <string>
#include <vector>

#include "console/console.h"
#include "interp/run.h"

int main(int argc, char** argv) {
  stackrun::FdStreams streams(stackrun::OutputBuffering::kNever);
  stackrun::Console console(streams);
  stackrun::Machine machine(console);
  return stackrun::RunProgram(machine, std::vector<std::string>(argv, argv + argc));
}
