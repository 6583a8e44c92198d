// Wall time of the analysis of a program of about 1 MB, in process: what the checker and the
// language server spend on a document before they report it.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/analysis.h"
#include "sample_program.h"

namespace {

void AnalyzeMegabyte(benchmark::State& state) {
  const std::string source = stackrun::bench::SampleProgram(1 << 20);
  for (auto _ : state) {
    stackrun::analysis::Analysis analysis = stackrun::analysis::Analyze(source);
    benchmark::DoNotOptimize(analysis.findings.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(AnalyzeMegabyte)->Unit(benchmark::kMillisecond);

// Again into the same analysis, as the language server does after every change.
void AnalyzeMegabyteAgain(benchmark::State& state) {
  const std::string source = stackrun::bench::SampleProgram(1 << 20);
  stackrun::analysis::Analysis analysis;
  for (auto _ : state) {
    stackrun::analysis::Analyze(source, analysis);
    benchmark::DoNotOptimize(analysis.findings.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(AnalyzeMegabyteAgain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
