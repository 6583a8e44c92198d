// libFuzzer target: the engines agree. Each input is a program and its standard input
// (SplitFuzzInput), run in process with the console in memory and a step budget on the plain
// engine, then on the fast engine counted and, if it ended, uncounted; see CheckEngines.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return stackrun::fuzz::CheckInput(data, size, stackrun::fuzz::CheckEngines);
}
