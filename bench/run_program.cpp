// Runs one program file on the real console with a chosen engine, as stackrun does. With
// --count it also reports on standard error how many instructions were executed; with
// --unbuffered every write of the program is its own write call even into a file or a pipe.
//   bench_run [--plain] [--count] [--unbuffered] FILE
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "interp/run.h"

int main(int argc, char** argv) {
  bool count = false;
  bool unbuffered = false;
  bool plain = false;
  std::vector<std::string> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plain")
      plain = true;
    else if (arg == "--count")
      count = true;
    else if (arg == "--unbuffered")
      unbuffered = true;
    else
      args.push_back(arg);
  }
  stackrun::FdStreams streams(unbuffered ? stackrun::OutputBuffering::kNever
                                         : stackrun::OutputBuffering::kUnlessTerminal);
  stackrun::Console console(streams);
  stackrun::Machine m(console);
  if (plain) m.engine = stackrun::Engine::kPlain;
  const int64_t budget = std::numeric_limits<int64_t>::max();
  if (count) m.stepBudget = budget;
  int status = stackrun::RunProgram(m, args);
  if (count)
    std::fprintf(stderr, "\nexecuted %lld\n", static_cast<long long>(budget - m.stepBudget));
  return status;
}
