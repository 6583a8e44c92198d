#pragma once

// The motions of a debugger over command runs, on a run with a history. A command run is a
// call: stepping over one goes on until it has ended, stepping out of one until the run the
// motion started in has ended. Going back, a motion lands on the last state before the
// current one where, going forward, it could have come to rest.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interp/history.h"
#include "machine/machine.h"

namespace stackrun {

/// How far a motion goes.
enum class StepKind : uint8_t {
  kInstruction,  ///< one instruction, of whatever run
  kOver,         ///< one instruction, and the whole command run it starts
  kOut,          ///< until the command run under way has ended
};

/// Program positions where no motion comes to rest (a debugger's blanks: white space, label
/// definitions), one flag per position.
using PassedOver = std::vector<bool>;

/// A motion forward, carried on a slice at a time.
class StepMotion {
 public:
  /// A motion of |kind| from where |m| stands that never rests at a position |passed| flags
  /// (null: none); |passed| outlives the motion.
  StepMotion(StepKind kind, const Machine& m, const PassedOver* passed = nullptr)
      : kind_(kind), depth_(m.runs.size()), passed_(passed) {}

  /// Goes forward a step at a time, at most |budget| steps, until the motion has arrived or
  /// the run has stopped: at a breakpoint, at a read that waits for input, or at the end.
  void Forward(RunHistory& h, int64_t budget);
  /// Whether the motion has got where it was going, |m| standing where it is now.
  bool Arrived(const Machine& m) const;
  /// The steps it has taken.
  int64_t steps() const { return steps_; }

 private:
  StepKind kind_;
  size_t depth_;  ///< runs under way where the motion started
  const PassedOver* passed_;
  int64_t steps_ = 0;
};

/// The step a motion of |kind| back from where |m| stands lands on: the last one before the
/// current step, and after h.firstStep(), where it may rest (one instruction back resting
/// anywhere: the step before, h.firstStep() included); -1 when there is none. The run stays
/// where it was.
int64_t FindStepBack(RunHistory& h, StepKind kind, const Machine& m,
                     const PassedOver* passed = nullptr);

}  // namespace stackrun
