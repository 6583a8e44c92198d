#pragma once

#include <cstdint>
#include <memory>

#include "interp/breakpoints.h"
#include "machine/machine.h"

namespace stackrun {

class PreparedProgram;
enum class Fusion : uint8_t;

/// Executes from m.ip exactly as RunLoop does, faster: returns the same signal and leaves the
/// same state, output and stacks.
Signal RunFast(Machine& m);

/// The fast engine for one loaded program (its labels scanned), kept from call to call: going
/// on after a spent budget, a breakpoint or a `,` that waits for input costs no more than the
/// instructions it executes, since the prepared program stays.
class FastEngine {
 public:
  explicit FastEngine(Machine& m);
  ~FastEngine();
  FastEngine(const FastEngine&) = delete;
  FastEngine& operator=(const FastEngine&) = delete;

  /// RunFast from m.ip. With |breakpoints|, it also stops where they say, with
  /// Signal::kBreakpoint and m.ip at the instruction not yet executed, exactly where
  /// RunPlainWithBreakpoints stops; a call that resumes at a breakpoint executes its instruction.
  Signal Run(const Breakpoints* breakpoints = nullptr);

 private:
  void Prepare(Fusion fusion, const Breakpoints* breakpoints);

  Machine& m_;
  std::unique_ptr<PreparedProgram> prepared_;
  Fusion fusion_{};
  const Breakpoints* laid_ = nullptr;  ///< the breakpoints the prepared program holds
  uint64_t laidVersion_ = 0;
};

}  // namespace stackrun
