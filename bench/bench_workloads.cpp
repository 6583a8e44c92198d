// Wall time of each benchmark program on both engines, in process with the console in memory.
// The programs come from the directory named by STACKRUN_BENCH_PROGRAMS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "interp/run.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Each iteration builds new streams, console and machine, so no state carries from one run to the
// next, and the timing includes setting them up.
void RunWorkload(benchmark::State& state, const std::string& source, stackrun::Engine engine) {
  for (auto _ : state) {
    // Standard input is a single newline, and output is discarded so the console's writes cost
    // little.
    stackrun::MemoryStreams streams("\n");
    streams.DiscardOutput();
    stackrun::Console console(streams);
    stackrun::Machine m(console);
    m.engine = engine;
    benchmark::DoNotOptimize(stackrun::RunSource(m, source));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("STACKRUN_BENCH_PROGRAMS");
  // The default is relative to the working directory, so the binary is meant to run from the
  // project root.
  if (dir == nullptr) dir = "bench/programs";
  // Each program in the directory is registered twice, as "fast/NAME" and "plain/NAME", where NAME
  // is the file name without its extension; "bench/programs/sort.txt" gives "fast/sort" and
  // "plain/sort".
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().stem().string();
    std::string source = ReadFile(entry.path());
    benchmark::RegisterBenchmark(("fast/" + name).c_str(), RunWorkload, source,
                                 stackrun::Engine::kFast)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), RunWorkload, source,
                                 stackrun::Engine::kPlain)
        ->Unit(benchmark::kMillisecond);
  }
  // Registration comes before Initialize, so flags such as a benchmark filter match the names
  // registered above.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
