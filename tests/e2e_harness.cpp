#include "e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

/// Applies "-v KB" style limits in the child.
void ApplyLimits(const std::string& limits) {
  if (limits.rfind("-v ", 0) == 0) {
    rlim_t kib = std::stoull(limits.substr(3));
    struct rlimit limit = {kib * 1024, kib * 1024};
    setrlimit(RLIMIT_AS, &limit);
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

}  // namespace

Result RunBinary(const std::string& binary, const Invocation& how, int timeoutSeconds) {
  char dirTemplate[] = "/tmp/stackrun-e2e-XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  WriteFile(dir + "/" + how.file, how.program);
  WriteFile(dir + "/stdin", how.input);
  int pipeFds[2] = {-1, -1};
  if (how.output == Output::kReaderGoesAway && pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  int inputFds[2] = {-1, -1};
  if (how.inputRepeat > 0 && pipe(inputFds) != 0) throw std::runtime_error("pipe");
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading its input must not end the tests

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int in = open("stdin", O_RDONLY);
    int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(how.inputRepeat > 0 ? inputFds[0] : in, 0);
    dup2(err, 2);
    if (how.output == Output::kFile) dup2(out, 1);
    if (how.output == Output::kReaderGoesAway) dup2(pipeFds[1], 1);
    if (how.output == Output::kClosed) close(1);
    if (how.closeInput) close(0);
    if (how.closeError) close(2);
    for (int fd : {in, out, err, pipeFds[0], pipeFds[1], inputFds[0], inputFds[1]}) {
      if (fd > 2) close(fd);
    }
    ApplyLimits(how.limits);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : how.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(121);
  }

  std::thread feeder;
  if (how.inputRepeat > 0) {
    close(inputFds[0]);
    feeder = std::thread([&how, fd = inputFds[1]] {
      WriteRepeated(fd, how.inputRepeatByte, how.inputRepeat, how.input);
      close(fd);
    });
  }
  Result result;
  if (how.output == Output::kReaderGoesAway) {
    close(pipeFds[1]);
    result.out = ReadSome(pipeFds[0], 4096);
    close(pipeFds[0]);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (feeder.joinable()) feeder.join();  // the child has ended, so every write has returned
  if (how.output == Output::kFile) result.out = ReadFile(dir + "/stdout");
  result.err = ReadFile(dir + "/stderr");
  if (!how.readBack.empty()) result.file = ReadFile(dir + "/" + how.readBack);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace e2e
