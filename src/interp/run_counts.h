#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "interp/instructions.h"
#include "machine/machine.h"

namespace stackrun {

/// What a run has executed, counted by an observer one instruction at a time: how many times
/// each operation ran, and the deepest stacks and command-run nesting seen after an instruction
/// (after a `\`, the nesting counts the run it started).
struct RunCounts {
  int64_t steps = 0;
  std::array<int64_t, kOpCount> executed{};  ///< by operation
  int64_t deepestPrimary = 0;
  int64_t deepestSecondary = 0;
  int64_t deepestRuns = 0;

  /// The instruction |op| has executed on |m|.
  void Count(const Machine& m, Op op) {
    ++steps;
    ++executed[op];
    deepestPrimary = std::max(deepestPrimary, m.primary.size());
    deepestSecondary = std::max(deepestSecondary, m.secondary.size());
    deepestRuns = std::max(deepestRuns, static_cast<int64_t>(m.runs.size()));
  }
};

}  // namespace stackrun
