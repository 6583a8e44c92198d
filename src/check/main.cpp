// stackrun-check: reports what a program will do that its author may not expect, before it runs.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/finding_codes.h"
#include "check/report.h"
#include "console/write_all.h"

namespace {

constexpr int kClean = 0;
constexpr int kWarnings = 1;
constexpr int kTrouble = 2;  // a usage error, a file that cannot be read or checked

constexpr std::string_view kUsage =
    "usage: stackrun-check [--format=text|json] [--disable=CODE[,CODE]...] FILE...\n";

constexpr std::string_view kHelp =
    "Reports, for each program FILE, what its run will do that may not be meant: jumps to\n"
    "undefined labels, labels defined twice, unclosed comments, invalid operands and more.\n"
    "A FILE named - is standard input, reported as <stdin>.\n\n"
    "  --format=text|json     one line per finding in the form compilers use (the default),\n"
    "                         or one JSON object per file; --format text|json as well\n"
    "  --disable=CODE[,CODE]  leave out the findings of these codes, for what a program does\n"
    "                         on purpose; --disable CODE as well, and given again adds more\n"
    "  --help                 show this help\n"
    "  --version              show the version\n\n";

constexpr std::string_view kExitStatus =
    "Exit status: 0 without warnings, 1 with warnings, 2 on a usage error, an unreadable file\n"
    "or memory running out.\n";

/// The name that stands for standard input among the files, and how reports show it.
constexpr std::string_view kStandardInput = "-";
constexpr std::string_view kStandardInputShown = "<stdin>";

enum class Action { kCheck, kHelp, kVersion };

struct Options {
  Action action = Action::kCheck;
  bool json = false;
  stackrun::analysis::FindingKinds disabled;
  std::vector<std::string> files;
};

/// Every code, as the help lists them: wrapped before 80 columns, with a hanging indent.
std::string CodesHelp() {
  std::string text;
  std::string line = "Codes:";
  for (stackrun::analysis::FindingKind kind : stackrun::analysis::kFindingKinds) {
    const std::string_view code = stackrun::analysis::FindingCode(kind);
    if (line.size() + 1 + code.size() > 80) {
      text.append(line).append("\n");
      line.assign(1, ' ');
    }
    line.append(1, ' ').append(code);
  }
  return text.append(line).append("\n\n");
}

/// All of |fd| read into |contents|, or false with errno set.
bool ReadAll(int fd, std::string& contents) {
  char block[1 << 16];
  for (;;) {
    const ssize_t got = stackrun::ReadReady(fd, block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    contents.append(block, static_cast<size_t>(got));
  }
}

/// The whole file at |path|, or standard input for "-"; or false with errno set.
bool ReadFile(const std::string& path, std::string& contents) {
  if (path == kStandardInput) return ReadAll(0, contents);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  const bool read = ReadAll(fd, contents);
  const int error = errno;
  close(fd);
  errno = error;
  return read;
}

std::string_view Shown(const std::string& path) {
  return path == kStandardInput ? kStandardInputShown : std::string_view(path);
}

/// The report on the program at |path|, added to |tally|; false with the reason in |why| when
/// the file cannot be read or memory runs out.
bool Check(const std::string& path, const Options& options, stackrun::check::Tally& tally,
           std::string& report, std::string& why) {
  try {
    std::string source;
    if (!ReadFile(path, source)) {
      why = std::strerror(errno);
      return false;
    }
    const stackrun::analysis::Analysis analysis = stackrun::analysis::Analyze(source);
    report =
        options.json
            ? stackrun::check::JsonReport(Shown(path), analysis, options.disabled, tally) + "\n"
            : stackrun::check::TextReport(Shown(path), analysis, options.disabled, tally);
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

/// Adds the comma-separated |codes| to the disabled kinds; the usage problem, or nothing.
std::string Disable(std::string_view codes, Options& options) {
  for (;;) {
    const size_t comma = codes.find(',');
    const std::string_view code = codes.substr(0, comma);
    const std::optional<stackrun::analysis::FindingKind> kind =
        stackrun::analysis::FindingKindOf(code);
    if (!kind) {
      return stackrun::analysis::UnknownCodeMessage(code, "--disable") +
             "\nstackrun-check: " + stackrun::analysis::KnownCodesMessage();
    }
    options.disabled.Add(*kind);
    if (comma == std::string_view::npos) return {};
    codes.remove_prefix(comma + 1);
  }
}

/// Takes |value| for the option |name| (--format or --disable), written with |separator|
/// between them; the usage problem, or nothing.
std::string TakeValue(std::string_view name, std::string_view separator, std::string_view value,
                      Options& options) {
  if (name == "--disable") return Disable(value, options);
  if (value != "text" && value != "json") {
    return "unknown option " + std::string(name) + std::string(separator) + std::string(value);
  }
  options.json = value == "json";
  return {};
}

/// Reads the arguments into |options|; the usage problem, or nothing.
std::string Parse(const std::vector<std::string_view>& args, Options& options) {
  bool optionsEnd = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == kStandardInput) {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      options.action = arg == "--version" ? Action::kVersion : Action::kHelp;
      return {};
    }
    // --format and --disable take their value after "=" or as the next argument.
    const size_t equals = arg.find('=');
    const bool joined = equals != std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    if (name != "--format" && name != "--disable") return "unknown option " + std::string(arg);
    if (!joined && k + 1 == args.size()) return std::string(name) + " needs a value";
    const std::string problem =
        TakeValue(name, joined ? "=" : " ", joined ? arg.substr(equals + 1) : args[++k], options);
    if (!problem.empty()) return problem;
  }
  if (options.action == Action::kCheck && options.files.empty()) return "no program file given";
  return {};
}

/// Checks every file of |options|; the exit status.
int CheckAll(const Options& options) {
  stackrun::check::Tally tally;
  bool unreadable = false;
  for (const std::string& path : options.files) {
    std::string report;
    std::string why;
    if (!Check(path, options, tally, report, why)) {
      stackrun::WriteAll(2, "stackrun-check: " + std::string(Shown(path)) + ": " + why + "\n");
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string problem = Parse(std::vector<std::string_view>(argv + 1, argv + argc), options);
  if (!problem.empty()) return Usage(problem);
  switch (options.action) {
    case Action::kHelp:
      return stackrun::WriteAll(1, std::string(kUsage) + std::string(kHelp) + CodesHelp() +
                                       std::string(kExitStatus))
                 ? kClean
                 : kTrouble;
    case Action::kVersion:
      return stackrun::WriteAll(1, "stackrun-check " STACKRUN_VERSION "\n") ? kClean : kTrouble;
    case Action::kCheck: break;
  }
  return CheckAll(options);
}
