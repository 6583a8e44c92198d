#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/byte_buffer.h"
#include "machine/byte_stack.h"
#include "machine/label_table.h"
#include "machine/run_frames.h"

namespace stackrun {

class Console;
class RunObserver;

/// The command tail holds 18 bytes: 15 commands and 3 bytes of look-ahead, so an instruction at
/// the last command position can read its three operand bytes inside the buffer.
inline constexpr int64_t kTailCommands = 15;
inline constexpr int64_t kTailSize = 18;

/// How many command runs may be under way at once (the main loop does not count).
inline constexpr int64_t kDefaultMaxRunDepth = 10'000'000;

/// Why execution stopped short of the end of the program.
enum class Signal : uint8_t {
  kNone,
  kRunStarted,    ///< a `\` has set up a run; its first command runs before any end test
  kHalt,          ///< `#`: the completion lines follow
  kConsoleError,  ///< the console failed; Console::error() tells how
  kOutOfSteps,    ///< the step budget is spent
  kNeedInput,     ///< `,` found no input and may not wait for it; ip is at the `,`
  kBreakpoint     ///< execution reached a breakpoint; ip is at the instruction not yet run
};

/// Which run loop executes the program: both give the same results byte for byte. The plain
/// one executes one handler call per instruction and is the reference for the fast one.
enum class Engine : uint8_t { kFast, kPlain };

/// All state of one interpreter process.
struct Machine {
  explicit Machine(Console& console) : console(console) {}

  Console& console;
  std::string sourcePath = "code.txt";
  /// The program's codeLength bytes, then the command tail; a single zero byte while the
  /// program is empty. After the label pass only the tail changes.
  ByteBuffer code = ByteBuffer::Of({0});
  int64_t codeLength = 0;
  int64_t ip = 0;
  ByteStack primary;
  ByteStack secondary;
  LabelTable labels;
  RunFrames runs;
  int64_t maxRunDepth = kDefaultMaxRunDepth;
  /// Stop after this many executed instructions; negative means no limit. Only the fuzzer and
  /// tests set it, to bound programs that loop forever.
  int64_t stepBudget = -1;
  Signal signal = Signal::kNone;
  Engine engine = Engine::kFast;
  /// Hears of the run's error lines and reads (and, when it asks, of every instruction); null:
  /// nobody watches.
  RunObserver* observer = nullptr;
};

/// Where |position| stands in the program's text: itself inside the program; in the command
/// tail, the `\` of the innermost run that the program started, looked for among the eight
/// innermost runs and otherwise the outermost one's, which the program always starts; -1 in
/// the tail with no run under way. Needs m.runs to hold the runs under way.
inline int64_t ProgramPlace(const Machine& m, int64_t position) {
  if (position < m.codeLength) return position;
  if (m.runs.empty()) return -1;
  const size_t depth = m.runs.size();
  for (size_t i = depth; i > 0 && depth - i < 8; --i) {
    const int64_t starter = m.runs[i - 1].resume - 2;
    if (starter < m.codeLength) return starter;
  }
  return m.runs[0].resume - 2;
}

inline void PushPrimary(Machine& m, int32_t value) { m.primary.Push(value); }
inline uint8_t PopPrimary(Machine& m) { return m.primary.Pop(); }
inline void PushSecondary(Machine& m, int32_t value) { m.secondary.Push(value); }
inline uint8_t PopSecondary(Machine& m) { return m.secondary.Pop(); }

}  // namespace stackrun
