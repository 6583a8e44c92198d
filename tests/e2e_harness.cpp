#include "e2e_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Applies limits in the child as ulimit takes them: "-v KiB" (address space), "-f KiB" (file
/// size), either or both.
void ApplyLimits(const std::string& limits) {
  std::istringstream words(limits);
  std::string option;
  rlim_t kib = 0;
  while (words >> option >> kib) {
    const struct rlimit limit = {kib * 1024, kib * 1024};
    if (option == "-v") setrlimit(RLIMIT_AS, &limit);
    if (option == "-f") setrlimit(RLIMIT_FSIZE, &limit);
  }
}

/// Reads from |fd| until |want| bytes have come or the writer has gone.
std::string ReadSome(int fd, size_t want) {
  std::string got;
  char buffer[4096];
  while (got.size() < want) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

/// Writes |count| copies of |byte| and then |rest| to |fd|, until done or the reader has gone.
void WriteRepeated(int fd, char byte, size_t count, const std::string& rest) {
  const std::string chunk(1 << 16, byte);
  while (count > 0) {
    size_t size = std::min(count, chunk.size());
    ssize_t written = write(fd, chunk.data(), size);
    if (written <= 0) return;
    count -= static_cast<size_t>(written);
  }
  for (size_t done = 0; done < rest.size();) {
    ssize_t written = write(fd, rest.data() + done, rest.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

/// The descriptors the harness makes for the process besides its files; pairs are
/// {read end, write end}.
struct Channels {
  int out[2] = {-1, -1};  ///< standard output, for kReaderGoesAway and kPipe
  int in[2] = {-1, -1};   ///< standard input, for inputRepeat and steps
  int terminal = -1;      ///< the pseudo-terminal's master side, for kTerminal
  int terminalSide = -1;  ///< its slave side, in raw mode: no line-end translation
};

int OpenTerminal(int& slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios mode;
  if (slave < 0 || tcgetattr(slave, &mode) != 0) throw std::runtime_error("pseudo-terminal");
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  return master;
}

Channels OpenChannels(const Invocation& how) {
  Channels c;
  const bool outPipe = how.output == Output::kReaderGoesAway || how.output == Output::kPipe;
  if (outPipe && pipe(c.out) != 0) throw std::runtime_error("pipe");
  const bool inPipe = how.inputRepeat > 0 || !how.steps.empty();
  if (inPipe && pipe(c.in) != 0) throw std::runtime_error("pipe");
  if (how.output == Output::kTerminal) c.terminal = OpenTerminal(c.terminalSide);
  return c;
}

/// The dispositions a shell would give the process: the ending signals act by default (a test
/// run in the background may have them ignored) unless the invocation ignores them.
void ResetSignals(const std::vector<int>& ignored) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  for (int sig : ignored) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

/// In the forked child: connects the streams in |dir| and runs |binary|.
[[noreturn]] void RunChild(const std::string& binary, const Invocation& how, const std::string& dir,
                           const Channels& c) {
  if (chdir(dir.c_str()) != 0) _exit(120);
  int in = open("stdin", O_RDONLY);
  int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int full = how.output == Output::kFull ? open("/dev/full", O_WRONLY) : -1;
  dup2(c.in[0] >= 0 ? c.in[0] : in, 0);
  dup2(err, 2);
  if (how.output == Output::kFile) dup2(out, 1);
  if (c.out[1] >= 0) dup2(c.out[1], 1);
  if (c.terminalSide >= 0) dup2(c.terminalSide, 1);
  if (full >= 0) dup2(full, 1);
  if (how.output == Output::kClosed) close(1);
  if (how.errorToOutput) dup2(1, 2);
  if (how.errorFull && full < 0) full = open("/dev/full", O_WRONLY);
  if (how.errorFull) dup2(full, 2);
  if (how.closeInput) close(0);
  if (how.closeError) close(2);
  for (int fd : {0, 1}) {
    if (how.nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  for (int fd :
       {in, out, err, full, c.out[0], c.out[1], c.in[0], c.in[1], c.terminal, c.terminalSide}) {
    if (fd > 2) close(fd);
  }
  ApplyLimits(how.limits);
  ResetSignals(how.ignoredSignals);
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& arg : how.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(121);
}

/// Standard output as the harness sees it while the process runs: a pipe or a terminal read as
/// the bytes come, or the output file read again.
class OutputWatch {
 public:
  OutputWatch(int fd, std::string file, bool slow) : fd_(fd), file_(std::move(file)), slow_(slow) {}
  /// Takes in what comes within about |ms| milliseconds; false once the output has ended.
  bool Poll(int ms);
  const std::string& text() const { return text_; }

 private:
  int fd_;
  std::string file_;
  bool slow_;
  std::string text_;
};

bool OutputWatch::Poll(int ms) {
  if (fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!file_.empty()) text_ = ReadFile(file_);
    return true;
  }
  pollfd ready = {fd_, POLLIN, 0};
  if (poll(&ready, 1, ms) <= 0) return true;
  char buffer[1 << 16];
  ssize_t got = read(fd_, buffer, slow_ ? 512 : sizeof buffer);
  if (got <= 0) return false;  // every writer has gone; a terminal says so with EIO
  text_.append(buffer, static_cast<size_t>(got));
  if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

/// Processor time |child| has used, in milliseconds, or -1 once that cannot be read.
long CpuMs(pid_t child) {
  std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
  size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;  // up to utime, the 14th
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

/// The write system calls |child| has made, from /proc, or -1.
long WriteCalls(pid_t child) {
  std::istringstream io(ReadFile("/proc/" + std::to_string(child) + "/io"));
  for (std::string name; io >> name;) {
    long value = 0;
    io >> value;
    if (name == "syscw:") return value;
  }
  return -1;
}

/// How long a step waits for its output: 10 s, or STACKRUN_E2E_PATIENCE seconds for a process
/// that runs slowly on purpose (under helgrind or drd, on a machine that does other work).
std::chrono::seconds Patience() {
  static const std::chrono::seconds patience = [] {
    const char* given = std::getenv("STACKRUN_E2E_PATIENCE");
    const long seconds = given != nullptr ? std::atol(given) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
  }();
  return patience;
}

// Processor time counts from the moment the output has come, so a slow start (a sanitizer's)
// does not use it up.
bool Await(const Step& step, pid_t child, OutputWatch& watch) {
  const auto giveUp = std::chrono::steady_clock::now() + Patience();
  while (!watch.text().starts_with(step.awaitOut)) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    if (!watch.Poll(2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const long cpuMs = CpuMs(child) + step.awaitCpuMs;
  while (step.awaitCpuMs > 0 && CpuMs(child) < cpuMs) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// Takes the steps of |how|, answering through |answers|; false when a wait gave up.
bool Converse(const Invocation& how, pid_t child, int answers, OutputWatch& watch, Result& result) {
  for (const Step& step : how.steps) {
    if (!Await(step, child, watch)) return false;
    result.writeCalls = WriteCalls(child);
    WriteRepeated(answers, 0, 0, step.answer);
    if (step.signal != 0) kill(child, step.signal);
  }
  return true;
}

/// Waits for |child| to end, killing it after |deadline|; returns its wait status.
int Reap(pid_t child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

}  // namespace

Result RunBinary(const std::string& binary, const Invocation& how, int timeoutSeconds) {
  char dirTemplate[] = "/tmp/stackrun-e2e-XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  WriteFile(dir + "/" + how.file, how.program);
  WriteFile(dir + "/stdin", how.input);
  Channels c = OpenChannels(how);
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading its input must not end the tests

  pid_t child = fork();
  if (child == 0) RunChild(binary, how, dir, c);
  for (int fd : {c.out[1], c.in[0], c.terminalSide}) {
    if (fd >= 0) close(fd);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);

  std::thread feeder;
  if (how.inputRepeat > 0) {
    feeder = std::thread([&how, fd = c.in[1]] {
      WriteRepeated(fd, how.inputRepeatByte, how.inputRepeat, how.input);
      close(fd);
    });
  }
  Result result;
  if (how.output == Output::kReaderGoesAway) {
    result.out = ReadSome(c.out[0], 4096);
    close(c.out[0]);
  }
  const bool watched = how.output == Output::kPipe || how.output == Output::kTerminal;
  const int watchedFd = how.output == Output::kPipe ? c.out[0] : c.terminal;
  OutputWatch watch(watched ? watchedFd : -1, how.output == Output::kFile ? dir + "/stdout" : "",
                    how.slowReader);
  if (!how.steps.empty()) {
    result.gaveUp = !Converse(how, child, c.in[1], watch, result);
    close(c.in[1]);
    if (result.gaveUp) kill(child, SIGKILL);
  }
  while (watched && std::chrono::steady_clock::now() < deadline && watch.Poll(2)) {
  }
  int status = Reap(child, deadline);
  if (feeder.joinable()) feeder.join();  // the child has ended, so every write has returned
  if (watched) {
    close(watchedFd);
    result.out = watch.text();
  }
  if (how.output == Output::kFile) result.out = ReadFile(dir + "/stdout");
  result.err = ReadFile(dir + "/stderr");
  if (!how.readBack.empty()) result.file = ReadFile(dir + "/" + how.readBack);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace e2e
