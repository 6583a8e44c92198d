// libFuzzer target: runs one program on one standard input, in process and in memory.
//
// Input layout: the first byte k gives the length of the standard input, taken from the end;
// the bytes between are the program's source. Every run has a step budget, so programs that
// loop forever end, and nothing touches the real console or exits the process. The analysis
// runs on every input too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis_agrees.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [source, input] = stackrun::fuzz::SplitFuzzInput(data, size);
  stackrun::fuzz::CheckOneRun(source, input);
  // The analysis of every input: no crash, and it agrees with the label pass and the run.
  const std::string disagreement =
      stackrun::fuzz::AnalysisDisagreement(source, input, stackrun::fuzz::kStepBudget);
  if (!disagreement.empty()) {
    std::fprintf(stderr, "fuzz check failed: %s\n", disagreement.c_str());
    std::abort();
  }
  return 0;
}
