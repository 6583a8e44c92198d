#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace stackrun::fuzz {

/// Runs |source| on |input| with a history on |engine| and walks it forward and back at random
/// (|seed| chooses the walk): forward with breakpoints, back by a few steps, to any step, to the
/// previous breakpoint. After every move the machine (position, stacks, command tail, runs) and
/// the output as of the step must be those of a straight run of the plain engine stopped after
/// as many steps, and the previous breakpoint the last one a straight run stopped at. The
/// history keeps few checkpoints, so that thinning and dropping the oldest happen. Returns what
/// differs, or "".
std::string HistoryDisagreement(std::string_view source, std::string_view input, uint64_t seed,
                                Engine engine);

}  // namespace stackrun::fuzz
