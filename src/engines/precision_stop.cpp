#include "engines/precision_stop.hpp"

#include <cmath>

#include "records/survival.hpp"
#include "run_records/run_summary.hpp"

namespace radsim {

std::string precision_goal_problem(const RunConfig& cfg) {
  if (!cfg.until) return {};
  const PrecisionGoal& g = *cfg.until;
  if (cfg.model.run.streams != Streams::per_trial) {
    return "--until-standard-error needs --streams per-trial: in the single stream each trial starts where the "
           "one before it ended, so trials cannot run ahead of the check without changing the run";
  }
  if (cfg.first_trial != 1 || (cfg.last_trial != 0 && cfg.last_trial != cfg.model.run.trials)) {
    return "--until-standard-error needs the whole run: a part of it cannot know where the whole run stops";
  }
  if (!(g.standard_error > 0.0) || !std::isfinite(g.standard_error)) {
    return "--until-standard-error: the standard error must be a number above 0";
  }
  if (g.check_every < 1) return "--check-every: at least 1 trial";
  for (const std::string& name : g.outcomes) {
    if (!outcome_slot(name)) {
      std::string known;
      for (const OutcomeName& o : kOutcomeNames) known += std::string(known.empty() ? "" : ", ") + o.name;
      return "--until-standard-error-of: \"" + name + "\" is not an outcome fraction (" + known + ")";
    }
  }
  return {};
}

bool stops_after(const PrecisionGoal& goal, int32_t k, const std::array<int64_t, 7>& fate_count) {
  if (k < 1 || goal.check_every < 1 || k % goal.check_every != 0) return false;
  const std::optional<PrecisionReached> r = precision_reached(goal, fate_count, k);
  return r && r->met;
}

void restate_as_run_of(int32_t k, const RunRecord& removals, const Accumulators& counts, RunConfig& cfg,
                       RunTables& tab, Accumulators& acc) {
  cfg.model.run.trials = k;
  cfg.first_trial = 1;
  cfg.last_trial = 0;
  Ran2 g;
  init_run(cfg, tab, acc, g);
  RunRecord trials = removals;
  trials.first = 1;
  trials.last = k;
  trials.take_counts(counts);
  trials.add_to(acc, k);
  finish_accumulators(acc, k);
}

}  // namespace radsim
