// The engines taken up at trial k, as a resumed run takes them up: the
// accumulators hold trials 1..k-1 as a record of their counts adds them
// (RunRecord::add_to) and, in the single stream, the generator stands where
// trial k-1 left it. Trials k..ntrial must then give the bits of the run
// done in one go, on any thread count and in either kind of stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_outcome.hpp"
#include "engines/per_trial.hpp"
#include "engines/pipeline.hpp"
#include "records/survival.hpp"
#include "run_records/run_record.hpp"
#include "engines/run_config.hpp"
#include "engines/sequential.hpp"

namespace radsim {
namespace {

using Outcome = EngineOutcome;

enum class Engine { sequential, pipeline, per_trial };

struct Case {
  const char* variant;
  Engine engine;
  int32_t threads;
};

constexpr int32_t kTrials = 30;
constexpr int32_t kSteps = 5000;
constexpr uint64_t kSeed = 17;

RunConfig config(const char* variant) {
  RunConfig cfg = RunConfig::for_variant(*variant_by_name(variant));
  cfg.model.run.trials = kTrials;
  cfg.model.run.steps = kSteps;
  return cfg;
}

// Trials first..ntrial on the engine, from the state `before` describes.
Outcome run_from(const Case& c, int32_t first, const RunRecord& before, const Ran2& g_before) {
  const RunConfig cfg = config(c.variant);
  RunTables tab;
  Outcome o;
  init_run(cfg, tab, o.acc, o.g);
  before.add_to(o.acc, kTrials);
  o.g = g_before;
  const TrialCallback single = [&o](int32_t trial, const TrialState& tr, const Ran2& g) {
    o.calls.push_back(trial_call(trial, tr, g.draws));
  };
  int waits = 0;
  switch (c.engine) {
    case Engine::sequential:
      run_trials(tab, o.acc, o.g, single, first);
      break;
    case Engine::pipeline: {
      PipelineOptions options;
      options.threads = c.threads;
      options.first_trial = first;
      options.waiting = [&waits] { ++waits; };
      run_trials_parallel(tab, o.acc, o.g, single, options);
      break;
    }
    case Engine::per_trial:
      run_trials_per_trial(tab, o.acc, kSeed, first, kTrials, c.threads,
                           [&o](int32_t trial, const TrialState& tr, uint64_t draws) {
                             o.calls.push_back(trial_call(trial, tr, draws));
                           },
                           0, [&waits] { ++waits; });
      finish_accumulators(o.acc, kTrials);
      break;
  }
  return o;
}

TEST(ResumedEngines, TrialsFromAnyPointGiveTheRunDoneInOneGo) {
  const Case cases[] = {
      {"near", Engine::sequential, 1}, {"far", Engine::pipeline, 3},  {"mid", Engine::pipeline, 8},
      {"near", Engine::pipeline, 2},   {"far", Engine::per_trial, 4}, {"near", Engine::per_trial, 1},
  };
  for (const Case& c : cases) {
    const bool per_trial = c.engine == Engine::per_trial;
    // The whole run one trial after another, with the record and the
    // generator after each trial kept.
    const RunConfig cfg = config(c.variant);
    RunTables tab;
    Outcome whole;
    init_run(cfg, tab, whole.acc, whole.g);
    std::vector<RunRecord> after(1);  // after[k]: the record of trials 1..k
    std::vector<Ran2> gen(1, whole.g);
    std::vector<std::string> log;
    const auto keep = [&](const TrialState& tr) {
      RunRecord r = after.back();
      r.add_trial(tr);
      r.last = static_cast<int32_t>(after.size());
      r.take_counts(whole.acc);
      after.push_back(std::move(r));
    };
    if (per_trial) {
      run_trials_per_trial(tab, whole.acc, kSeed, 1, kTrials, 1, [&](int32_t trial, const TrialState& tr, uint64_t d) {
        whole.calls.push_back(trial_call(trial, tr, d));
        keep(tr);
      });
      finish_accumulators(whole.acc, kTrials);
    } else {
      run_trials(tab, whole.acc, whole.g, [&](int32_t trial, const TrialState& tr, const Ran2& g) {
        whole.calls.push_back(trial_call(trial, tr, g.draws));
        keep(tr);
        gen.push_back(g);
      });
    }
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kTrials + 1));
    for (int32_t first : {1, 2, 17, kTrials, kTrials + 1}) {
      Outcome want = whole;
      want.calls.erase(want.calls.begin(), want.calls.begin() + (first - 1));
      const Ran2 g_before = per_trial ? whole.g : gen[static_cast<std::size_t>(first - 1)];
      const Outcome got = run_from(c, first, after[static_cast<std::size_t>(first - 1)], g_before);
      expect_same_bits(want, got, std::string(c.variant) + " engine " + std::to_string(static_cast<int>(c.engine)) +
                                      " threads " + std::to_string(c.threads) + " from trial " +
                                      std::to_string(first));
    }
  }
}

}  // namespace
}  // namespace radsim
