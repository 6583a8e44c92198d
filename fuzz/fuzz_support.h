#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stackrun::fuzz {

/// How many instructions a run of fuzz_engines or fuzz_analysis may execute. A program that ends
/// mostly does so within a few hundred steps (of the inputs that ended within 30,000, fewer than
/// one in a hundred needed more than this); one that loops has shown its loop long before, and
/// every further step would cost the same on each engine again.
inline constexpr long kStepBudget = 10000;
/// How many instructions a run of fuzz_slices may execute: every few steps it stops and resumes,
/// and what resuming gets wrong shows within the first resumptions.
inline constexpr long kSlicedBudget = 3000;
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

/// Writes |what| to standard error and aborts, which libFuzzer reports as a crash.
[[noreturn]] void Fail(std::string_view what);

/// Runs |source| on |input| with a step budget on the plain engine, the reference, and checks
/// that its exit status is one the interpreter may give, then that the fast engine, counted,
/// and, for a program that ends within the budget, uncounted (with its fused idioms), leaves
/// the same output, status, stacks, command tail, position and steps left. Aborts on any
/// difference.
void CheckEngines(std::string_view source, std::string_view input);

/// Runs |source| on |input| with a step budget on the plain engine and checks that the fast
/// engine resumed every few steps, as a caller that runs a program in slices does, leaves the
/// same; then that the fast engine stops at breakpoints where the plain one does, in the same
/// state, with the same output. Aborts on any difference.
void CheckSlices(std::string_view source, std::string_view input);

/// The libFuzzer entry point of a target: splits |data| with SplitFuzzInput and runs |check|.
inline int CheckInput(const uint8_t* data, size_t size,
                      void (*check)(std::string_view source, std::string_view input)) {
  if (size == 0) return 0;
  const auto [source, input] = SplitFuzzInput(data, size);
  check(source, input);
  return 0;
}

}  // namespace stackrun::fuzz
