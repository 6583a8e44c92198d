// libFuzzer target: the analysis of a program agrees with its run. Each input is a program and
// its standard input (SplitFuzzInput); the analysis must not crash, and AnalysisDisagreement
// must find nothing within the step budget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis_agrees.h"
#include "fuzz_support.h"

namespace {

void CheckAnalysis(std::string_view source, std::string_view input) {
  const std::string disagreement =
      stackrun::fuzz::AnalysisDisagreement(source, input, stackrun::fuzz::kStepBudget);
  if (!disagreement.empty()) stackrun::fuzz::Fail(disagreement);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return stackrun::fuzz::CheckInput(data, size, CheckAnalysis);
}
