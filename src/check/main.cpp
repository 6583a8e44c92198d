// stackrun-check: reports what a program will do that its author may not expect, before it runs.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "check/report.h"
#include "console/write_all.h"

namespace {

constexpr int kClean = 0;
constexpr int kWarnings = 1;
constexpr int kTrouble = 2;  // a usage error, a file that cannot be read or checked

constexpr std::string_view kUsage =
    "usage: stackrun-check [--format=text|json] FILE...\n"
    "Reports, for each program FILE, what its run will do that may not be meant: jumps to\n"
    "undefined labels, labels defined twice, unclosed comments, invalid operands and more.\n"
    "Exit status: 0 without warnings, 1 with warnings, 2 on a usage error, an unreadable file\n"
    "or memory running out.\n";

/// The whole file at |path|, or false with errno set.
bool ReadFile(const std::string& path, std::string& contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  char block[1 << 16];
  for (;;) {
    const ssize_t got = stackrun::ReadReady(fd, block, sizeof block);
    if (got < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (got == 0) break;
    contents.append(block, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

/// The report on the program at |path|, added to |tally|; false with the reason in |why| when
/// the file cannot be read or memory runs out.
bool Check(const std::string& path, bool json, stackrun::check::Tally& tally, std::string& report,
           std::string& why) {
  try {
    std::string source;
    if (!ReadFile(path, source)) {
      why = std::strerror(errno);
      return false;
    }
    const stackrun::analysis::Analysis analysis = stackrun::analysis::Analyze(source);
    report = json ? stackrun::check::JsonReport(path, analysis, tally) + "\n"
                  : stackrun::check::TextReport(path, analysis, tally);
    return true;
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
  }
}

int Usage(std::string_view problem) {
  stackrun::WriteAll(2, "stackrun-check: " + std::string(problem) + "\n");
  stackrun::WriteAll(2, kUsage);
  return kTrouble;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool optionsEnd = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      stackrun::WriteAll(1, kUsage);
      return kClean;
    } else if (arg == "--format=text" || arg == "--format=json") {
      json = arg == "--format=json";
    } else {
      return Usage("unknown option " + std::string(arg));
    }
  }
  if (files.empty()) return Usage("no program file given");

  stackrun::check::Tally tally;
  bool unreadable = false;
  for (const std::string& path : files) {
    std::string report;
    std::string why;
    if (!Check(path, json, tally, report, why)) {
      stackrun::WriteAll(2, "stackrun-check: " + path + ": " + why + "\n");
      unreadable = true;
      continue;
    }
    if (!stackrun::WriteAll(1, report)) {
      // A report that cannot be written must not look like a clean check.
      stackrun::WriteAll(2, std::string("stackrun-check: cannot write the report: ") +
                                std::strerror(errno) + "\n");
      return kTrouble;
    }
  }
  if (unreadable) return kTrouble;
  return tally.warnings > 0 ? kWarnings : kClean;
}
