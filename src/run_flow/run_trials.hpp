// The trials of a run on the engine its configuration chooses, and a whole
// run held in memory: what radsim run, radsim validate, the sweeps and the
// Python module share, so that each computes the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "records/records.hpp"
#include "run_records/run_summary.hpp"
#include "engines/run_config.hpp"
#include "vesk_chem_main/random/gaussian_table.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

// Sees each trial after it was added in trial order: the draws column of
// the trial log (the run's running total in the single stream, the trial's
// own in the per-trial streams) and, in the single stream, the generator
// after the trial (null in the per-trial streams).
using EngineTrialCallback =
    std::function<void(int32_t trial, const TrialState& tr, uint64_t draws, const Ran2* generator)>;

// Trials start..last_trial(cfg) of a run whose tables and accumulators
// init_run formed (and, on a resumed run, that hold trials before start;
// g is then the generator after them): the per-trial engine, the trial
// pipeline or the sequential loop, as cfg says. Each trial is shown to
// on_trial; waiting is called while
// the engine waits for the next trial in order. Forms the accumulators'
// values at the end. Returns the deviates drawn in this call by the
// per-trial streams (the single stream counts in g.draws).
// stop (optional) ends the run early (RunStop).
uint64_t run_trials_of(const RunConfig& cfg, const RunTables& tab, Accumulators& acc, Ran2& g, int32_t start,
                       const EngineTrialCallback& on_trial, const WaitingCallback& waiting = {},
                       const RunStop* stop = nullptr);

// Sets tab.log_exp_lanes: whether the run's evaluated deviates take log and
// exp from the vector lanes, as cfg asks and where they give this machine's
// library's bits (check_log_exp_lanes).
void choose_log_exp(const RunConfig& cfg, RunTables& tab);

// How the run's Gaussian deviates are made: choose_log_exp, and the table
// of the deviates, when the run uses one and there is memory for it (none
// otherwise: the deviates are then evaluated as drawn, to the same values);
// tab.gaussian_table points to it.
std::unique_ptr<GaussianTable> gaussian_table_for(const RunConfig& cfg, RunTables& tab);

// A whole run in memory: its tables, its accumulators with their values
// formed, what it measured and, when asked for, its trial log rows.
struct MemoryRun {
  RunTables tab;
  Accumulators acc;
  RunMeasures measures;
  std::string trial_log;  // rows without the header line
  int32_t last_added = 0;  // the last trial added (before last_trial(cfg) when stopped)
};

// Runs the trials of cfg in this process (first_trial..last), writing
// nothing. on_trial, when set, also sees each trial in order; stop ends the
// run early (the run's values are then those of the trials added, weighted
// as trials of the whole run: a caller that stops a run must say so).
// With cfg.until (precision_goal_problem must be "", else
// std::invalid_argument) the run ends at the first check that meets the
// goal, and holds then what the run of that many trials holds: tab's
// ntrial is that count, measures.goal_max_trials cfg's trials.
std::unique_ptr<MemoryRun> run_in_memory(const RunConfig& cfg, bool keep_trial_log = false,
                                         const TrialDrawsCallback& on_trial = {},
                                         const WaitingCallback& waiting = {}, const RunStop* stop = nullptr);

}  // namespace radsim
