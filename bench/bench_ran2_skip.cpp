// Fast-forward of the generator: ns per draw of each form, over the 13
// million draws of a whole trial of radsim_near, from a state in the middle
// of a run.
//
//   build/bench/bench_ran2_skip --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "vesk_chem_main/ran2.hpp"
#include "vesk_chem_main/ran2_skip.hpp"

namespace {

using radsim::Ran2;
using radsim::SkipKernel;

constexpr uint64_t kTrialDraws = 12999974;  // 13 per step, steps 2..1000000, and setup

Ran2 mid_run_state() {
  Ran2 g;
  radsim::ran2_skip(g, 123456789, nullptr, SkipKernel::kPlain);
  return g;
}

void BM_FastForward(benchmark::State& state, SkipKernel kernel) {
  if (kernel == SkipKernel::kAvx2 && !radsim::ran2_skip_has_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const Ran2 start = mid_run_state();
  for (auto _ : state) {
    Ran2 g = start;
    radsim::ran2_skip(g, kTrialDraws, nullptr, kernel);
    benchmark::DoNotOptimize(g);
  }
  // seconds per draw, shown with an SI prefix (n for ns)
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(kTrialDraws),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// plain: one ran2 call per draw, as the step kernels draw them.
BENCHMARK_CAPTURE(BM_FastForward, plain, SkipKernel::kPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FastForward, scalar, SkipKernel::kScalar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FastForward, avx2, SkipKernel::kAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
