// What a history costs: a run of ten million steps forward with checkpoints against the same
// run without, per step, with small stacks and with a stack that grows to megabytes; the
// memory its checkpoints hold per million steps; and going back one step and to the middle of
// the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "interp/history.h"
#include "interp/program_run.h"

namespace {

/// A loop that keeps a few bytes on both stacks and runs a command run every time round, and
/// one whose primary stack grows by a byte every time round, to megabytes.
constexpr std::string_view kLoops[] = {"01 02 -03 *lop /_/_\\2 01^lop", "*lop 41 01^lop"};
constexpr int64_t kSteps = 10'000'000;

struct Debugged {
  explicit Debugged(bool recorded, int64_t loop = 0) : console(streams), m(console), run(m) {
    run.LoadBytes(kLoops[loop]);
    if (recorded) history.emplace(run, streams);
  }
  void Forward(int64_t steps) {
    if (history) {
      history->Forward(steps);
    } else {
      run.Step(steps);
    }
  }
  stackrun::HistoryStreams streams;
  stackrun::Console console;
  stackrun::Machine m;
  stackrun::ProgramRun run;
  std::optional<stackrun::RunHistory> history;
};

void Forward(benchmark::State& state) {
  const bool recorded = state.range(0) != 0;
  size_t memory = 0;
  for (auto _ : state) {
    Debugged d(recorded, state.range(1));
    d.Forward(kSteps);
    if (recorded) memory = d.history->memory();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  state.counters["checkpoint_bytes_per_million_steps"] =
      static_cast<double>(memory) / (kSteps / 1'000'000);
}
BENCHMARK(Forward)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void GoBack(benchmark::State& state) {
  Debugged d(true);
  d.Forward(kSteps);
  const int64_t target = state.range(0) == 0 ? kSteps - 1 : kSteps / 2;
  for (auto _ : state) {
    d.history->GoTo(target);
    d.history->GoTo(kSteps);
  }
}
BENCHMARK(GoBack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
