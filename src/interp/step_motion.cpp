#include "interp/step_motion.h"

namespace stackrun {

namespace {

bool PassedAt(const PassedOver* passed, int64_t position) {
  return passed != nullptr && position >= 0 && static_cast<size_t>(position) < passed->size() &&
         (*passed)[static_cast<size_t>(position)];
}

/// Whether a motion of |kind| that started with |from| runs under way may rest where |now|
/// are: any instruction; one of the same run or one around it; one of a run around it.
bool RunsSettled(StepKind kind, size_t from, size_t now) {
  switch (kind) {
    case StepKind::kInstruction: return true;
    case StepKind::kOver: return now <= from;
    case StepKind::kOut: return now < from;
  }
  return false;
}

}  // namespace

void StepMotion::Forward(RunHistory& h, int64_t budget) {
  const ProgramRun& run = h.run();
  for (int64_t k = 0; k < budget && !Arrived(run.machine()); ++k) {
    const RunPhase phase = h.Forward(1);
    ++steps_;
    if (phase != RunPhase::kRunning || run.stoppedAtBreakpoint()) return;
  }
}

bool StepMotion::Arrived(const Machine& m) const {
  return steps_ >= 1 && !PassedAt(passed_, m.ip) && RunsSettled(kind_, depth_, m.runs.size());
}

int64_t FindStepBack(RunHistory& h, StepKind kind, const Machine& m, const PassedOver* passed) {
  // One instruction back, resting anywhere: the step before, the history's first included.
  if (kind == StepKind::kInstruction && passed == nullptr) {
    return h.step() - 1 >= h.firstStep() ? h.step() - 1 : -1;
  }
  const size_t depth = m.runs.size();
  return h.FindBack([&](const Machine& at, int64_t) {
    return !PassedAt(passed, at.ip) && RunsSettled(kind, depth, at.runs.size());
  });
}

}  // namespace stackrun
