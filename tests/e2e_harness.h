#pragma once

// Runs the built interpreter as a process on a program file, with given standard input, and
// collects standard output, standard error and the exit status as exact bytes.

#include <string>
#include <vector>

namespace e2e {

/// What standard output is connected to.
enum class Output {
  kFile,
  kClosed,          ///< the descriptor is closed
  kReaderGoesAway,  ///< a pipe whose reader takes some bytes and then closes its end
  kPipe,            ///< a pipe the harness reads as the output comes
  kTerminal,        ///< a pseudo-terminal in raw mode, read by the harness as the output comes
  kFull,            ///< /dev/full, which refuses every write
};

/// One step of a conversation with the running process, taken when the one before is done.
struct Step {
  std::string awaitOut = "";  ///< first wait until standard output so far begins with this
  int awaitCpuMs = 0;         ///< then until the process has used this much more processor time
  std::string answer = "";    ///< then write this to standard input
  int signal = 0;             ///< and send this signal, when not 0
};

struct Invocation {
  std::string program;  ///< contents of the program file
  std::string input;    ///< standard input
  /// When not 0, standard input is a pipe that carries this many copies of inputRepeatByte and
  /// then |input|: more input than a file in the test's directory should hold.
  size_t inputRepeat = 0;
  char inputRepeatByte = 'a';
  std::string file = "code.txt";       ///< name of the program file in the working directory
  std::vector<std::string> args = {};  ///< arguments after the interpreter's name
  Output output = Output::kFile;
  bool closeInput = false;     ///< standard input closed instead of given
  bool closeError = false;     ///< standard error closed
  bool errorToOutput = false;  ///< standard error is standard output, as after 2>&1
  bool errorFull = false;      ///< standard error is /dev/full
  /// Standard input and output set not to wait (O_NONBLOCK), as some process managers and
  /// terminals shared with other programs leave them.
  bool nonBlocking = false;
  std::string limits = "";    ///< shell ulimit options: "-v 200000", "-f 8", or both
  std::string readBack = "";  ///< a file the run writes, returned in Result::file
  /// When not empty, standard input is a pipe that carries the answers of these steps and ends
  /// after the last step; |input| is not used.
  std::vector<Step> steps = {};
  bool slowReader = false;               ///< a kPipe reader that takes small pieces, pausing
  std::vector<int> ignoredSignals = {};  ///< ignored in the process, as nohup does for SIGHUP
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;   ///< exit status, or -1 if the process was killed by a signal
  int signal = 0;    ///< the signal that killed it
  std::string file;  ///< the contents of Invocation::readBack
  /// A step waited longer than the harness's patience (several seconds); the process was then
  /// killed with SIGKILL.
  bool gaveUp = false;
  /// The write system calls the process had made when the last step's wait ended, or -1.
  long writeCalls = -1;
};

/// The bytes of the file at |path|; empty when it cannot be read.
std::string ReadFile(const std::string& path);

/// Runs |binary| as described; kills it after |timeoutSeconds|.
Result RunBinary(const std::string& binary, const Invocation& how, int timeoutSeconds = 120);

}  // namespace e2e
