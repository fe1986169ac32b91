// The per-trial engine against the same trials run one after another:
// accumulators and the sequence of trial callbacks identical to the last
// bit, for any thread count, any number of trials a thread keeps in flight,
// and for windows so small that threads keep waiting for an earlier trial
// to be added.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/per_trial.hpp"
#include "records/survival.hpp"
#include "engines/run_config.hpp"

namespace radsim {
namespace {

struct Outcome {
  Accumulators acc;
  std::vector<std::string> calls;  // one line per trial callback, in call order
};

Outcome run(const char* variant, int32_t ntrial, int32_t nstep, int32_t first, int32_t last, int32_t threads,
            int32_t window, uint64_t seed = 21, int32_t per_thread = 1, Stepping stepping = Stepping::fixed) {
  RunConfig cfg = RunConfig::for_variant(*variant_by_name(variant));
  cfg.model.run.trials = ntrial;
  cfg.model.run.steps = nstep;
  cfg.model.run.streams = Streams::per_trial;
  cfg.model.run.stepping = stepping;
  RunTables tab;
  Outcome o;
  Ran2 unused;
  init_run(cfg, tab, o.acc, unused);
  run_trials_per_trial(tab, o.acc, seed, first, last, threads,
                       [&o](int32_t trial, const TrialState& tr, uint64_t draws) {
                         o.calls.push_back(std::to_string(trial) + " " + std::to_string(tr.iend) + " " +
                                           std::to_string(tr.record.end_step) + " " + std::to_string(draws));
                       },
                       window, {}, nullptr, per_thread);
  finish_accumulators(o.acc, ntrial);
  return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(PerTrialEngine, AnyThreadsAndWindowGiveTheSequentialBits) {
  const struct { const char* variant; int32_t threads, window, per_thread; } cases[] = {
      {"near", 2, 0, 1}, {"near", 8, 0, 1}, {"far", 3, 0, 1}, {"mid", 8, 0, 1},
      {"near", 4, 1, 1}, {"far", 8, 2, 1}, {"mid", 3, 5, 1},  // windows that hold threads back
      // Several trials in flight on one thread or on several, windows
      // narrower than a thread's trials among them.
      {"near", 1, 0, 3}, {"far", 3, 0, 4}, {"mid", 2, 0, 2}, {"far", 1, 2, 4}, {"near", 3, 3, 2},
      // Adaptive steps, whose trials differ in length the most.
      {"mid adaptive", 5, 0, 1}, {"mid adaptive", 3, 2, 1}, {"mid adaptive", 1, 0, 3}, {"mid adaptive", 2, 1, 4},
  };
  const struct { const char* name; const char* variant; int32_t nstep; Stepping stepping; } runs[] = {
      {"near", "near", 6000, Stepping::fixed}, {"far", "far", 6000, Stepping::fixed},
      {"mid", "mid", 6000, Stepping::fixed}, {"mid adaptive", "mid", 300000, Stepping::adaptive}};
  for (const auto& r : runs) {
    const char* v = r.name;
    const Outcome want = run(r.variant, 40, r.nstep, 1, 40, 1, 0, 21, 1, r.stepping);
    ASSERT_EQ(want.calls.size(), 40u);
    for (const auto& c : cases) {
      if (std::string(c.variant) != v) continue;
      const Outcome got = run(r.variant, 40, r.nstep, 1, 40, c.threads, c.window, 21, c.per_thread, r.stepping);
      EXPECT_TRUE(same_bits(want.acc.surv, got.acc.surv)) << v << " " << c.threads << " " << c.window;
      EXPECT_TRUE(same_bits(want.acc.rdist, got.acc.rdist)) << v;
      EXPECT_EQ(std::memcmp(want.acc.fate.data(), got.acc.fate.data(), sizeof want.acc.fate), 0) << v;
      EXPECT_EQ(want.calls, got.calls) << v << " " << c.threads << " " << c.window << " " << c.per_thread;
    }
  }
}

TEST(PerTrialEngine, ARangeRunsExactlyItsTrials) {
  const Outcome whole = run("far", 30, 3000, 1, 30, 1, 0);
  const Outcome part = run("far", 30, 3000, 11, 17, 4, 0);
  ASSERT_EQ(part.calls.size(), 7u);
  EXPECT_EQ(part.calls, std::vector<std::string>(whole.calls.begin() + 10, whole.calls.begin() + 17));
  EXPECT_TRUE(run("far", 30, 3000, 5, 4, 4, 0).calls.empty());  // an empty range
  EXPECT_NE(run("far", 30, 3000, 1, 30, 4, 0, 22).calls, whole.calls);  // another seed
}

}  // namespace
}  // namespace radsim
