// libFuzzer target: a run that goes back and forth in its history agrees with a straight run of
// the plain engine. Each input is a program and its standard input (SplitFuzzInput); its bytes
// also choose the walk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "history_agrees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [source, input] = stackrun::fuzz::SplitFuzzInput(data, size);
  uint64_t seed = 1469598103934665603u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211u;
  for (const auto engine : {stackrun::Engine::kFast, stackrun::Engine::kPlain}) {
    const std::string problem = stackrun::fuzz::HistoryDisagreement(source, input, seed, engine);
    if (!problem.empty()) stackrun::fuzz::Fail(problem);
  }
  return 0;
}
