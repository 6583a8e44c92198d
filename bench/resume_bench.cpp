// What going on costs in the fast engine: a call that resumes a loaded program for one step,
// with the engine kept (FastEngine) and with a fresh RunFast per call as before; and a run of
// a jump loop with no breakpoint and with one that is never hit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "interp/breakpoints.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "loader/loader.h"

namespace {

/// Jumps over one `_` (position 6, never executed), then loops for ever.
constexpr std::string_view kLoop = "01^skp_*skp*lop01^lop";
constexpr int64_t kUnhit = 6;

struct Loaded {
  Loaded() : streams(""), console(streams), m(console) {
    streams.DiscardOutput();
    stackrun::LoadSourceBytes(m, kLoop, nullptr);
    stackrun::ScanLabels(m, nullptr);
    m.runs.reserve(1024);
  }
  stackrun::MemoryStreams streams;
  stackrun::Console console;
  stackrun::Machine m;
};

void ResumeKept(benchmark::State& state) {
  Loaded loaded;
  stackrun::FastEngine engine(loaded.m);
  for (auto _ : state) {
    loaded.m.stepBudget = 1;
    benchmark::DoNotOptimize(engine.Run());
  }
}

void ResumeFresh(benchmark::State& state) {
  Loaded loaded;
  for (auto _ : state) {
    loaded.m.stepBudget = 1;
    benchmark::DoNotOptimize(stackrun::RunFast(loaded.m));
  }
}

/// Ten million steps of the loop in slices of a million, with |breakpoints| if it has any.
void Loop(benchmark::State& state, bool unhitBreakpoint) {
  constexpr int64_t kSteps = 10'000'000;
  for (auto _ : state) {
    Loaded loaded;
    stackrun::Breakpoints breakpoints;
    breakpoints.Reset(loaded.m.codeLength);
    if (unhitBreakpoint) breakpoints.Set(kUnhit, stackrun::Breakpoints::kAlways, true);
    stackrun::FastEngine engine(loaded.m);
    for (int64_t done = 0; done < kSteps; done += kSteps / 10) {
      loaded.m.stepBudget = kSteps / 10;
      benchmark::DoNotOptimize(engine.Run(&breakpoints));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

}  // namespace

BENCHMARK(ResumeKept);
BENCHMARK(ResumeFresh);
BENCHMARK_CAPTURE(Loop, no_breakpoint, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loop, unhit_breakpoint, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
