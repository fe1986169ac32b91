#include "run_records/run_summary.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/model_json.hpp"
#include "records/numerics.hpp"
#include "records/version.hpp"
#include "engines/run_config.hpp"

namespace radsim {

namespace {
using nlohmann::ordered_json;
}  // namespace

std::optional<int> outcome_slot(const std::string& name) {
  for (const Outcome& o : kOutcomeLine) {
    if (name == o.name) return o.slot;
  }
  return std::nullopt;
}

std::optional<PrecisionReached> precision_reached(const PrecisionGoal& goal, const std::vector<NamedEvent>& events,
                                                  const std::vector<int64_t>& counts, int64_t n) {
  if (n < 1) return std::nullopt;
  PrecisionReached r;
  r.met = true;
  double largest = 0.0;
  for (const NamedEvent& e : events) {
    if (!goal.outcomes.empty() &&
        std::find(goal.outcomes.begin(), goal.outcomes.end(), e.name) == goal.outcomes.end()) {
      continue;
    }
    const double h = wilson_interval_95(counts[static_cast<std::size_t>(e.slot)], n)->half_width;
    largest = std::max(largest, h);
    if (!(h <= kZ95 * goal.standard_error)) r.met = false;
  }
  r.largest_standard_error = largest / kZ95;
  return r;
}

const OutcomeCounts& goal_counts(const Observables& obs) { return obs.get<OutcomeCounts>("outcomes"); }

std::optional<PrecisionReached> precision_reached_of(const PrecisionGoal& goal, const Observables& obs, int64_t n) {
  if (n < 1) return std::nullopt;
  if (obs.find("outcomes") != nullptr) return precision_reached(goal, goal_counts(obs), n);
  PrecisionReached r;
  r.met = true;
  for (const std::string& name : goal.outcomes) {
    const std::optional<double> se = obs.standard_error_of(name);
    if (!se || !std::isfinite(*se)) return std::nullopt;
    r.largest_standard_error = std::max(r.largest_standard_error, *se);
    if (!(*se <= goal.standard_error)) r.met = false;
  }
  return r;
}

std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m, const TrialModel& model,
                             const Observables& obs) {
  ordered_json params = model.summary_parameters(cfg);

  ordered_json j;
  j["program"] = "radsim";
  j["version"] = kProgramVersion;
  // A chemistry's run is of no variant: its base keys are not its.
  j["variant"] = cfg.model.chemistry ? std::string("chemistry") : std::string(cfg.model.base);
  j["parameters"] = std::move(params);
  // Every key of the model, nested as in a run file (radsim model show
  // --from-summary makes the run file of the run from it).
  j["model"] = model_json(cfg.model);
  j["streams"] = cfg.model.run.streams == Streams::per_trial ? "per-trial" : "single";
  if (cfg.model.run.streams == Streams::per_trial) j["seed"] = cfg.model.run.seed;
  if (m.partials > 0) {
    j["merged_partials"] = m.partials;
    j["threads"] = nullptr;
  } else {
    j["threads"] = cfg.engine.threads;
  }
  if (m.resumes > 0) j["resumes"] = m.resumes;
  if (m.mpi_ranks > 0) j["mpi_ranks"] = m.mpi_ranks;
  j["gaussian_table"] = m.gaussian_table;
  if (m.partials == 0) {
    j["log_exp"] = {{"lanes", m.log_exp_lanes}, {"lanes_match_library", m.log_exp_lanes_match_library}};
  }
  j["math_library"] = {{"matches_reference", m.math_library.matches_reference},
                       {"glibc", m.math_library.glibc}};
  j["wall_time_s"] = m.wall_seconds;
  j["cpu_time_s"] = m.cpu_seconds;
  j["trials_run"] = m.trials_run;
  if (cfg.until) {
    // The rule the run stopped by, and where its outcomes stand.
    const PrecisionGoal& g = *cfg.until;
    const std::optional<PrecisionReached> r = precision_reached_of(g, obs, m.trials_run);
    ordered_json u;
    u["standard_error"] = g.standard_error;
    u["check_every"] = g.check_every;
    ordered_json names = ordered_json::array();
    if (obs.find("outcomes") == nullptr) {
      for (const std::string& name : g.outcomes) names.push_back(name);  // a chemistry's counts
    } else {
      for (const NamedEvent& e : goal_counts(obs).events()) {
        if (g.outcomes.empty() || std::find(g.outcomes.begin(), g.outcomes.end(), e.name) != g.outcomes.end()) {
          names.push_back(e.name);
        }
      }
    }
    u["outcomes"] = std::move(names);
    u["max_trials"] = m.goal_max_trials;
    u["reached"] = r && r->met;
    u["largest_standard_error"] = r ? ordered_json(r->largest_standard_error) : ordered_json(nullptr);
    j["until_standard_error"] = std::move(u);
  }
  j["deviates_drawn"] = m.deviates;
  {
    // How the trials were stepped, and the steps they took.
    const Model::Run& r = cfg.model.run;
    ordered_json s;
    s["mode"] = r.stepping == Stepping::adaptive ? "adaptive" : "fixed";
    if (r.stepping == Stepping::adaptive) {
      s["tolerance"] = r.adaptive_tolerance;
      s["drift_error"] = r.adaptive_drift_error;
    }
    const double n = m.trials_run > 0 ? static_cast<double>(m.trials_run) : 1.0;
    s["single_steps_per_trial"] = {{"mean", static_cast<double>(m.taken.single_steps) / n},
                                   {"largest", m.taken.most_single_steps}};
    s["jumps_per_trial"] = {{"mean", static_cast<double>(m.taken.jumps) / n}, {"largest", m.taken.most_jumps}};
    s["jumps_without_drift_gradient"] = m.taken.jumps_without_gradient;
    j["stepping"] = std::move(s);
  }
  // What the run measured: each observable's part.
  obs.summarise(j, m.trials_run);
  return j.dump(2) + "\n";
}

}  // namespace radsim
