#include "run_flow/run_trials.hpp"

#include <new>
#include <stdexcept>

#include "engines/per_trial.hpp"
#include "engines/pipeline.hpp"
#include "run_flow/precision_stop.hpp"
#include "run_flow/program.hpp"
#include "engines/run_clock.hpp"
#include "records/survival.hpp"
#include "run_records/math_library.hpp"
#include "engines/run_config.hpp"
#include "engines/sequential.hpp"

namespace radsim {

uint64_t run_trials_of(const RunConfig& cfg, const RunTables& tab, Accumulators& acc, Ran2& g, int32_t start,
                       const EngineTrialCallback& on_trial, const WaitingCallback& waiting, const RunStop* stop) {
  uint64_t deviates = 0;
  if (cfg.model.run.streams == Streams::per_trial) {
    const TrialDrawsCallback count = [&](int32_t trial, const TrialState& tr, uint64_t draws) {
      deviates += draws;
      if (on_trial) on_trial(trial, tr, draws, nullptr);
    };
    run_trials_per_trial(tab, acc, cfg.model.run.seed, start, last_trial(cfg), cfg.threads, count, 0, waiting, stop,
                         cfg.trials_per_thread);
    finish_accumulators(acc, tab.analyze2.ntrial);
    return deviates;
  }
  // In the single stream the draws column is the run's running total.
  const TrialCallback shown = [&](int32_t trial, const TrialState& tr, const Ran2& gen) {
    if (on_trial) on_trial(trial, tr, gen.draws, &gen);
  };
  // Either engine leaves the accumulators' values formed.
  if (cfg.threads > 1) {
    PipelineOptions options;
    options.threads = cfg.threads;
    options.predict_from = cfg.predict_from;
    options.first_trial = start;
    options.waiting = waiting;
    options.stop = stop;
    run_trials_parallel(tab, acc, g, shown, options);
  } else {
    run_trials(tab, acc, g, shown, start, stop);
  }
  return 0;
}

void choose_log_exp(const RunConfig& cfg, RunTables& tab) {
  tab.log_exp_lanes = uses_log_exp_lanes(cfg, check_log_exp_lanes());
}

std::unique_ptr<GaussianTable> gaussian_table_for(const RunConfig& cfg, RunTables& tab) {
  choose_log_exp(cfg, tab);
  if (!uses_gaussian_table(cfg, tab.log_exp_lanes)) return nullptr;
  try {
    auto table = std::make_unique<GaussianTable>(cfg.threads, tab.log_exp_lanes ? LogExp::lanes : LogExp::library);
    tab.gaussian_table = table.get();
    return table;
  } catch (const std::bad_alloc&) {
    // Only the speed depends on it.
    if (cfg.gaussian_table == GaussianTableUse::always) {
      report_error("radsim: no memory for the table of Gaussian deviates; evaluating them as drawn");
    }
    return nullptr;
  }
}

std::unique_ptr<MemoryRun> run_in_memory(const RunConfig& cfg, bool keep_trial_log, const TrialDrawsCallback& on_trial,
                                         const WaitingCallback& waiting, const RunStop* stop) {
  if (const std::string e = precision_goal_problem(cfg); !e.empty()) throw std::invalid_argument(e);
  const RunClock clock;
  auto run = std::make_unique<MemoryRun>();
  Ran2 g;
  init_run(cfg, run->tab, run->acc, g);
  const std::unique_ptr<GaussianTable> table = gaussian_table_for(cfg, run->tab);
  int64_t trials = 0;
  run->last_added = cfg.first_trial - 1;
  // With a goal the engine stops on a stop of its own, which the goal or
  // the caller's stop requests.
  RunStop own;
  RunRecord removals;
  const RunStop* engine_stop = cfg.until ? &own : stop;
  const auto pass_on_stop = [&] {
    if (cfg.until && stop != nullptr && stop->requested()) own.request();
  };
  const EngineTrialCallback watch = [&](int32_t trial, const TrialState& tr, uint64_t draws, const Ran2*) {
    ++trials;
    run->last_added = trial;
    if (keep_trial_log) append_trial_log_row(run->trial_log, trial, tr, draws);
    if (cfg.until) {
      removals.add_trial(tr);
      if (stops_after(*cfg.until, trial, run->acc.fate_count)) own.request();
    }
    if (on_trial) on_trial(trial, tr, draws);
    pass_on_stop();
  };
  const WaitingCallback look = [&] {
    pass_on_stop();
    if (waiting) waiting();
  };
  const uint64_t deviates = run_trials_of(cfg, run->tab, run->acc, g, cfg.first_trial, watch,
                                          cfg.until ? look : waiting, engine_stop);
  run->tab.gaussian_table = nullptr;  // the table goes with this function
  if (cfg.until && run->last_added < last_trial(cfg) && stops_after(*cfg.until, run->last_added, run->acc.fate_count)) {
    RunConfig stopped = cfg;
    const Accumulators counts = std::move(run->acc);
    restate_as_run_of(run->last_added, removals, counts, stopped, run->tab, run->acc);
  }
  const bool single = cfg.model.run.streams == Streams::single;
  run->measures = RunMeasures{clock.wall_seconds(), clock.cpu_seconds(), trials, single ? g.draws : deviates,
                              table != nullptr, check_math_library()};
  run->measures.log_exp_lanes = run->tab.log_exp_lanes;
  run->measures.log_exp_lanes_match_library = check_log_exp_lanes();
  if (cfg.until) run->measures.goal_max_trials = cfg.model.run.trials;
  return run;
}

}  // namespace radsim
