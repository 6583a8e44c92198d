// Wall time of the analysis of a program of about 1 MB, in process: what the checker and the
// language server spend on a document before they report it.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/analysis.h"

namespace {

/// A program of about |bytes| bytes in lines of 60 to 70 characters: loops with labels and
/// jumps, constants, output, command runs, comments, and a line with a character of two
/// bytes now and then.
std::string Program(size_t bytes) {
  std::string source;
  for (int block = 0; source.size() < bytes; ++block) {
    const std::string name = {static_cast<char>('a' + block % 26),
                              static_cast<char>('a' + block / 26 % 26),
                              static_cast<char>('a' + block / 676 % 26)};
    source += "|block " + std::to_string(block) + ": count down from 9, caf\xc3\xa9|\n";
    source += "09 *" + name + " +' +01! ~^" + name + " $ 0a. /+/'\\2 :0 -41-$-$\n";
    source += "48. 65. 6c. 6c. 6f. 0a. 01^" + name + " 00^" + name + " q 2c. -:0\n";
  }
  return source;
}

void AnalyzeMegabyte(benchmark::State& state) {
  const std::string source = Program(1 << 20);
  for (auto _ : state) {
    stackrun::analysis::Analysis analysis = stackrun::analysis::Analyze(source);
    benchmark::DoNotOptimize(analysis.findings.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(AnalyzeMegabyte)->Unit(benchmark::kMillisecond);

// Again into the same analysis, as the language server does after every change.
void AnalyzeMegabyteAgain(benchmark::State& state) {
  const std::string source = Program(1 << 20);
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
