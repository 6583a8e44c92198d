// stackrun-trace: runs a program exactly as stackrun does and writes a trace of its execution.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "console/ending_signals.h"
#include "console/write_all.h"
#include "interp/program_run.h"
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

/// The trace could not be written: the run ended there, without its closing lines. When the
/// failure shows only after a run that ended with a status of its own, that status stands.
constexpr int kExitTraceLost = 1;

/// Ends the run where the trace was found lost; |why| says what went wrong.
struct TraceLost {
  std::string why;
};

std::string TraceName(const Options& options) {
  return options.traceFile.empty() ? "standard error" : options.traceFile;
}

/// One line on standard error, after the output held so far.
int ReportLost(stackrun::ConsoleStreams& streams, const Options& options, std::string_view why) {
  streams.WriteErr("stackrun-trace: cannot write the trace to " + TraceName(options) + ": " +
                   std::string(why) + "\n");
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

/// True when |a| and |b| are the same file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Opens |path| for the trace at a descriptor above the standard streams, so that it never
/// stands in for a closed one, and empties it; refuses the program file |program| itself and a
/// regular file that standard output goes to, which it would empty and write into. -1 with the
/// reason in |why| when it cannot.
int OpenTraceFile(const std::string& path, const std::string& program, std::string& why) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = high;
  }
  struct stat trace = {};
  if (fd < 0 || fstat(fd, &trace) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  struct stat source = {};
  struct stat output = {};
  if (stat(program.c_str(), &source) == 0 && SameFile(source, trace)) {
    why = "it is the program file";
  } else if (S_ISREG(trace.st_mode) && fstat(STDOUT_FILENO, &output) == 0 &&
             SameFile(output, trace)) {
    why = "it is the file standard output goes to";
  } else if (S_ISREG(trace.st_mode) && ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

/// The tracer of one run of the command: the trace goes to the file asked for once the program
/// has loaded (so a forgotten path truncates nothing), and the run ends where the trace is lost.
class CommandTracer final : public stackrun::trace::Tracer {
 public:
  CommandTracer(const Options& options, stackrun::trace::TraceSink& sink,
                const stackrun::SourceMap& map)
      : Tracer(options, sink, map), options_(options), sink_(sink) {}
  ~CommandTracer() override {
    if (fd_ >= 0) close(fd_);
  }

  void LabelsScanned(stackrun::Machine& m,
                     const std::vector<stackrun::LabelDefinition>& labels) override {
    if (!options_.traceFile.empty()) {
      std::string why;
      fd_ = OpenTraceFile(options_.traceFile, m.sourcePath, why);
      if (fd_ < 0) throw TraceLost{why};
      sink_.Open(fd_);
    }
    Tracer::LabelsScanned(m, labels);
    StopIfLost();
  }
  void ExecutionEnded(stackrun::Machine& m, stackrun::Signal stopped) override {
    Tracer::ExecutionEnded(m, stopped);  // before the closing lines and any stream error
    StopIfLost();
  }
  /// Writes what is held and closes the file; the errno of the first failure, or 0.
  int Close() {
    sink_.Flush();
    int lost = sink_.failure();
    if (fd_ >= 0 && close(fd_) != 0 && lost == 0) lost = errno;
    fd_ = -1;
    return lost;
  }

 private:
  void StopIfLost() {
    if (sink_.failure() != 0) throw TraceLost{std::strerror(sink_.failure())};
  }

  const Options& options_;
  stackrun::trace::TraceSink& sink_;
  int fd_ = -1;
};

/// The run under the tracer; returns the exit status.
int TraceRun(const Options& options, const std::vector<std::string>& args) {
  stackrun::trace::TraceSink sink;
  if (options.traceFile.empty()) sink.Open(STDERR_FILENO);
  // The trace held in memory is written before the process ends by a signal, as held output is.
  std::optional<stackrun::EndingSignals> endingTrace;
  try {
    endingTrace.emplace([&sink] { sink.FlushBeforeEnd(); });
  } catch (const std::system_error&) {
    // No thread to take the signals: they end the process as they would have anyway.
  }
  stackrun::FdStreams real;
  stackrun::trace::TeeStreams streams(real, sink);
  stackrun::Console console(streams);
  stackrun::Machine machine(console);
  machine.engine = stackrun::Engine::kPlain;
  machine.stepBudget = options.steps;
  stackrun::ProgramRun run(machine);
  CommandTracer tracer(options, sink, run.sourceMap());
  run.KeepPlaces();
  run.Observe(&tracer);
  try {
    run.LoadFile(args);
    run.Finish();
  } catch (const TraceLost& lost) {
    tracer.Close();
    return ReportLost(real, options, lost.why);
  }
  const int lost = tracer.Close();
  if (lost != 0 && run.status() == 0) return ReportLost(real, options, std::strerror(lost));
  return run.status();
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
      if (!count) {
        return UsageError(std::string(arg) + " needs a number from 0 to " +
                          std::to_string(std::numeric_limits<int64_t>::max()));
      }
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

  return TraceRun(options, args);
}
