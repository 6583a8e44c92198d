#pragma once

// The second half of the analysis: the program's control flow followed with what the stacks
// and the command area hold wherever the text determines it, so that the commands of a run and
// the labels they call are known before the run.

#include <cstddef>
#include <unordered_map>

#include "analysis/analysis.h"

namespace stackrun::analysis {

/// Follows every path of the program in |a|, whose code, definitions, jumps and runs the walk in
/// program order has filled; |counting| maps each defined name to its definition that counts.
/// Fills the runs' commands, the calls and flowKnown, gives a name to the jumps whose name is
/// read from the command area, and adds the jumps met only inside other instructions. Adds no
/// finding.
void FollowFlow(Analysis& a, const std::unordered_map<LabelName, size_t>& counting);

}  // namespace stackrun::analysis
