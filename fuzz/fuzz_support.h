#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stackrun::fuzz {

/// How many instructions one fuzz run may execute.
inline constexpr long kStepBudget = 30000;
/// A nesting limit small enough for fuzzed programs to reach it.
inline constexpr long kMaxRunDepth = 50;

/// A fuzz input split into a program's source and its standard input: the first byte k gives
/// the length of the standard input, taken from the end; the bytes between are the source.
struct FuzzInput {
  std::string_view source;
  std::string_view input;
};
inline FuzzInput SplitFuzzInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const size_t inputSize = data[0] < size - 1 ? data[0] : size - 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  return {rest.substr(0, rest.size() - inputSize), rest.substr(rest.size() - inputSize)};
}

/// Runs |source| on |input| with a step budget and checks what can be checked of the result:
/// the exit status is one the interpreter may give, and every execution path that exists (the
/// plain engine, the fast one counted, counted and resumed every few steps, and uncounted)
/// produces the same bytes, status, stacks and position, and the fast engine stops at
/// breakpoints where the plain one does. Aborts on any difference.
void CheckOneRun(std::string_view source, std::string_view input);

}  // namespace stackrun::fuzz
