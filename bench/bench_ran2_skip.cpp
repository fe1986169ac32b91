// Fast-forward of the generator: ns per draw of each form, over the 13
// million draws of a whole trial of radsim_near, from a state in the middle
// of a run; and the fast-forward over the steps of a trial of radsim_far
// with its scavenging comparison (BM_Steps): the 999,998 steps of a trial
// drawn with the comparison made at each step and never met (p = 1), the
// same 13,999,972 draws without it, and a far trial's steps.
//
//   build/bench/bench_ran2_skip --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>

#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/ran2_skip.hpp"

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

constexpr uint64_t kTrialSteps = 999998;  // steps 3..1000000 after a prediction at step 2

radsim::StepDraws far_steps(double p_survive) {
  radsim::StepDraws s;
  s.steps = kTrialSteps;
  s.per_step = 12;
  s.scavenging_open = true;
  s.open_per_step = 14;
  s.closing_per_step = 13;
  s.p_survive = p_survive;
  return s;
}

// compared: true for the steps with their comparison, false for as many
// draws without it.
void BM_Steps(benchmark::State& state, double p_survive, bool compared) {
  const Ran2 start = mid_run_state();
  const radsim::StepDraws s = far_steps(p_survive);
  uint64_t draws = 0;
  for (auto _ : state) {
    Ran2 g = start;
    if (compared) {
      radsim::ran2_skip_steps(g, s);
    } else {
      radsim::ran2_skip(g, s.most_draws());
    }
    draws = g.draws - start.draws;
    benchmark::DoNotOptimize(g);
  }
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(draws),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Steps, compared_never_met, 1.0, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Steps, not_compared, 1.0, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Steps, far_trial, std::exp(-(3e8 * 1e-13)), true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
