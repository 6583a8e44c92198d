/*
 * Runs the interpreter on the process's standard streams with all its arguments, returning
 * RunProgram's exit status.
 */
#include <string>
#include <vector>

#include "console/console.h"
#include "interp/run.h"

int main(int argc, char** argv) {
  stackrun::FdStreams streams;
  stackrun::Console console(streams);
  stackrun::Machine machine(console);
  return stackrun::RunProgram(machine, std::vector<std::string>(argv, argv + argc));
}
