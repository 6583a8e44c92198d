#pragma once

#include <string_view>

namespace stackrun::fuzz {

/// How many instructions one fuzz run may execute.
inline constexpr long kStepBudget = 30000;
/// A nesting limit small enough for fuzzed programs to reach it.
inline constexpr long kMaxRunDepth = 50;

/// Runs |source| on |input| with a step budget and checks what can be checked of the result:
/// the exit status is one the interpreter may give, and every execution path that exists (the
/// plain engine, the fast one counted, counted and resumed every few steps, and uncounted)
/// produces the same bytes, status, stacks and position, and the fast engine stops at
/// breakpoints where the plain one does. Aborts on any difference.
void CheckOneRun(std::string_view source, std::string_view input);

}  // namespace stackrun::fuzz
