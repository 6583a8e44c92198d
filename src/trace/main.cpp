// stackrun-trace: runs a program exactly as stackrun does and writes a trace of its execution.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/write_all.h"
#include "interp/run.h"
#include "interp/run_loop.h"
#include "trace/tracer.h"

namespace {

using stackrun::trace::Options;

constexpr std::string_view kUsage =
    "usage: stackrun-trace [--depth N] [--steps N] [--only-jumps] [--labels] [--summary]\n"
    "                      [--trace-file PATH] [FILE]\n";

constexpr std::string_view kHelp =
    "Runs FILE (default code.txt) exactly as stackrun does, with the same console bytes and\n"
    "exit status, and writes a trace of its execution to standard error.\n\n"
    "  --depth N          stack bytes shown per stack after each instruction (default 8)\n"
    "  --steps N          stop after N executed instructions (exit status 124)\n"
    "  --only-jumps       trace only taken jumps, command runs and error lines\n"
    "  --labels           list the label definitions before the run\n"
    "  --summary          counts per instruction, deepest stacks and run nesting at the end\n"
    "  --trace-file PATH  write the trace to PATH instead of standard error\n"
    "  --help             show this help\n"
    "  --version          show the version\n";

void Print(int fd, std::string_view text) { stackrun::WriteAll(fd, text); }

/// The trace could not be written: the run's console bytes stand, the status says it failed.
constexpr int kExitTraceLost = 1;

int TraceLost(const std::string& path, int error) {
  Print(2, "stackrun-trace: cannot write the trace to ");
  Print(2, path);
  Print(2, ": ");
  Print(2, std::strerror(error));
  Print(2, "\n");
  return kExitTraceLost;
}

int UsageError(std::string_view problem) {
  Print(2, "stackrun-trace: ");
  Print(2, problem);
  Print(2, "\n");
  Print(2, kUsage);
  return 2;
}

std::optional<int64_t> Count(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> args = {argv[0]};
  for (int i = 1; i < argc && args.size() == 1; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--help") {
      Print(1, kUsage);
      Print(1, kHelp);
      return 0;
    } else if (arg == "--version") {
      Print(1, "stackrun-trace " STACKRUN_VERSION "\n");
      return 0;
    } else if (arg == "--only-jumps") {
      options.onlyJumps = true;
    } else if (arg == "--labels") {
      options.labels = true;
    } else if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--depth" || arg == "--steps") {
      std::optional<std::string_view> text = value();
      std::optional<int64_t> count = text ? Count(*text) : std::nullopt;
      if (!count) return UsageError(std::string(arg) + " needs a number of 0 or more");
      (arg == "--depth" ? options.depth : options.steps) = *count;
    } else if (arg == "--trace-file") {
      std::optional<std::string_view> path = value();
      if (!path) return UsageError("--trace-file needs a path");
      options.traceFile = *path;
    } else if (arg == "--") {
      if (i + 1 < argc) args.push_back(argv[i + 1]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + std::string(arg));
    } else {
      args.push_back(std::string(arg));  // the program; anything after it is ignored
    }
  }

  int traceFd = 2;
  if (!options.traceFile.empty()) {
    traceFd = open(options.traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (traceFd < 0) return TraceLost(options.traceFile, errno);
  }

  stackrun::trace::TraceSink sink(traceFd);
  stackrun::SourceMap map;
  std::vector<stackrun::LabelDefinition> labels;
  stackrun::trace::Tracer tracer(options, sink, map);
  stackrun::FdStreams real;
  stackrun::trace::TeeStreams streams(real, tracer);
  stackrun::Console console(streams);
  stackrun::Machine machine(console);
  machine.engine = stackrun::Engine::kPlain;
  machine.stepBudget = options.steps;

  stackrun::RunHooks hooks;
  hooks.sourceMap = &map;
  hooks.labels = &labels;
  hooks.beforeRun = [&](stackrun::Machine& m) {
    if (options.labels) tracer.Labels(m, labels);
  };
  hooks.loop = [&](stackrun::Machine& m) {
    tracer.Start();
    stackrun::Signal stopped = stackrun::RunLoopObserved(m, tracer);
    tracer.Finish(m, stopped);  // before the closing lines and any stream error
    return stopped;
  };
  int status = stackrun::RunProgram(machine, args, hooks);
  sink.Flush();
  int lost = sink.failure();
  if (traceFd != 2 && close(traceFd) != 0 && lost == 0) lost = errno;
  if (lost != 0 && traceFd != 2) {
    const int traceStatus = TraceLost(options.traceFile, lost);
    return status != 0 ? status : traceStatus;
  }
  return status;
}
