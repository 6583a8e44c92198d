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
  bool closeInput = false;    ///< standard input closed instead of given
  bool closeError = false;    ///< standard error closed
  std::string limits = "";    ///< shell ulimit options, such as "-v 200000"
  std::string readBack = "";  ///< a file the run writes, returned in Result::file
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;   ///< exit status, or -1 if the process was killed by a signal
  int signal = 0;    ///< the signal that killed it
  std::string file;  ///< the contents of Invocation::readBack
};

/// Runs |binary| as described; kills it after |timeoutSeconds|.
Result RunBinary(const std::string& binary, const Invocation& how, int timeoutSeconds = 120);

}  // namespace e2e
