// libFuzzer target: the fast engine resumed, in slices and at breakpoints, agrees with the
// plain one. Each input is a program and its standard input (SplitFuzzInput); see CheckSlices.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return stackrun::fuzz::CheckInput(data, size, stackrun::fuzz::CheckSlices);
}
