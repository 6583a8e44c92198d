#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "interp/dispatch.h"
#include "interp/instructions.h"
#include "machine/machine.h"

namespace stackrun {

/// An instruction as the loop dispatched it: where it stood and its bytes at that moment, its
/// character and the three after it (operands, or whatever follows). An instruction may write
/// over its own bytes (a `\` at the start of the command tail copies its first command over
/// itself), so an observer learns what ran from these bytes, never from the code afterwards.
/// The command tail keeps 3 bytes of look-ahead behind its last command, so all four exist.
struct Dispatched {
  int64_t position;
  std::array<uint8_t, 4> bytes;

  static Dispatched At(const Machine& m, int64_t position) {
    Dispatched ran{position, {}};
    std::memcpy(ran.bytes.data(), m.code.data() + position, ran.bytes.size());
    return ran;
  }
  Op op() const { return DecodeOp(bytes.data()); }
  /// The bytes after the instruction's character: a jump's label name, a constant's second digit.
  const uint8_t* operands() const { return bytes.data() + 1; }
};

/// Watches the plain run loop; every member is called at the point its name says. The loop is
/// compiled once per observer type, so the empty observer of RunLoop costs nothing.
struct NoObserver {
  /// The instruction |ran| has executed; |next| is where execution continues (for a `\` that
  /// started a run, codeLength, with |startedRun| set).
  void Executed(Machine&, const Dispatched& /*ran*/, int64_t /*next*/, bool /*startedRun*/) {}
  /// The innermost run has ended; execution continues at |resume|.
  void RunEnded(Machine&, int64_t /*resume*/) {}
};

/// Executes from m.ip, one handler call per instruction, until the position passes the end of
/// the program or a signal stops execution; returns that signal (kNone at the end of the
/// program). Command runs live on m.runs, never on the native stack.
template <typename Observer>
Signal RunLoopObserved(Machine& m, Observer& observer) {
  int64_t pos = m.ip;
  if (pos >= m.codeLength && m.runs.empty()) return Signal::kNone;
  // Where the innermost run ends, or the program when no run is under way: the one position
  // the end test compares with after each instruction.
  auto innermostEnd = [&m] { return m.runs.empty() ? m.codeLength : m.runs.back().end; };
  int64_t end = innermostEnd();
  // The step budget in a register; negative: instructions are not counted. Written back with
  // the position at every return.
  int64_t budget = m.stepBudget;
  auto leave = [&](Signal stopped) {
    m.ip = pos;
    m.stepBudget = budget;
    return stopped;
  };
  for (;;) {
    if (budget >= 0 && budget-- == 0) return leave(Signal::kOutOfSteps);
    const Dispatched ran = Dispatched::At(m, pos);  // unused, and not read, by NoObserver
    pos = Execute(m, pos);
    const bool startedRun = m.signal == Signal::kRunStarted;
    observer.Executed(m, ran, startedRun ? m.codeLength : pos, startedRun);
    if (m.signal != Signal::kNone) [[unlikely]] {
      if (m.signal == Signal::kNeedInput) {  // the `,` runs again once there is input
        m.signal = Signal::kNone;
        if (budget >= 0) ++budget;
        return leave(Signal::kNeedInput);
      }
      if (m.signal != Signal::kRunStarted) break;
      m.signal = Signal::kNone;  // the first command runs before any end test
      end = innermostEnd();
      continue;
    }
    if (pos < end) [[likely]]
      continue;
    // A finished run resumes its starter, whose own end is then tested as well.
    while (!m.runs.empty() && pos >= m.runs.back().end) {
      pos = m.runs.back().resume;
      m.runs.pop_back();
      observer.RunEnded(m, pos);
    }
    if (m.runs.empty() && pos >= m.codeLength) break;
    end = innermostEnd();
  }
  return leave(m.signal);
}

}  // namespace stackrun
