#include "run_flow/precision_stop.hpp"

#include <algorithm>
#include <cmath>

#include "run_records/run_summary.hpp"
#include "trial_models/registry.hpp"
#include "engines/run_config.hpp"

namespace radsim {

namespace {

std::string unknown_outcome_problem(const std::string& name) {
  std::string known;
  for (const Outcome& o : kOutcomeLine) known += std::string(known.empty() ? "" : ", ") + o.name;
  return "--until-standard-error-of: \"" + name + "\" is not an outcome fraction (" + known + ")";
}

}  // namespace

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
  if (cfg.model.chemistry) {
    // A chemistry's goal names the counts it is on: no outcome fractions.
    if (g.outcomes.empty()) {
      return "--until-standard-error of a chemistry needs --until-standard-error-of with the counts it is on "
             "(species_counts.NAME, reaction_counts.NAME, g_values.NAME)";
    }
    const Observables obs = run_observables(cfg);
    for (const std::string& name : g.outcomes) {
      if (!obs.has_quantity(name)) {
        return "--until-standard-error-of: \"" + name + "\" is no count of the chemistry (species_counts.NAME, "
               "reaction_counts.NAME or g_values.NAME of its species and reactions)";
      }
    }
    return {};
  }
  for (const std::string& name : g.outcomes) {
    if (!outcome_slot(name)) return unknown_outcome_problem(name);
  }
  return {};
}

std::string precision_goal_of(double standard_error, int32_t check_every, const std::vector<std::string>& outcomes,
                              PrecisionGoal& goal) {
  // An outcome fraction by its name; a chemistry's count as
  // "<observable>.<name>", checked against the model by precision_goal_problem.
  const auto is_count = [](const std::string& name) { return name.find('.') != std::string::npos; };
  for (const std::string& name : outcomes) {
    if (!is_count(name) && !outcome_slot(name)) return unknown_outcome_problem(name);
  }
  PrecisionGoal g;
  g.standard_error = standard_error;
  g.check_every = check_every;
  for (const Outcome& o : kOutcomeLine) {
    if (std::find(outcomes.begin(), outcomes.end(), o.name) != outcomes.end()) g.outcomes.push_back(o.name);
  }
  if (g.outcomes.size() == kOutcomeLine.size()) g.outcomes.clear();  // all of them, as when none is named
  for (const std::string& name : outcomes) {
    if (is_count(name) && std::find(g.outcomes.begin(), g.outcomes.end(), name) == g.outcomes.end()) {
      g.outcomes.push_back(name);
    }
  }
  goal = std::move(g);
  return {};
}

bool stops_after(const PrecisionGoal& goal, int32_t k, const Observables& obs) {
  if (k < 1 || goal.check_every < 1 || k % goal.check_every != 0) return false;
  const std::optional<PrecisionReached> r = precision_reached_of(goal, obs, k);
  return r && r->met;
}

void restate_as_run_of(int32_t k, const Observables& trials, RunConfig& cfg, std::unique_ptr<TrialModel>& model,
                       Observables& obs) {
  cfg.model.run.trials = k;
  cfg.first_trial = 1;
  cfg.last_trial = 0;
  model = make_trial_model(cfg);
  obs = model->observables();
  nlohmann::json saved;
  trials.save(saved);
  obs.add_saved(saved, k);
  obs.finish(k);
}

}  // namespace radsim
