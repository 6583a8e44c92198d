#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "machine/machine.h"

namespace stackrun {

/// Exit statuses of the process.
inline constexpr int kExitOk = 0;
// kExitStreamError (console.h): a stream error or memory running out.
inline constexpr int kExitOutOfSteps = 124;  ///< only with a step budget

/// Executes from m.ip until the position passes the end of the program or a signal stops
/// execution; returns that signal (kNone at the end of the program). Command runs live on
/// m.runs, never on the native stack.
Signal RunLoop(Machine& m);

/// The whole life of the process: loads the file named by |args|, runs it and writes the
/// completion lines and the prompt. Returns the exit status.
int RunProgram(Machine& m, const std::vector<std::string>& args);

/// RunProgram for a source held in memory (tests, benchmarks and the fuzzer).
int RunSource(Machine& m, std::string_view source);

}  // namespace stackrun
