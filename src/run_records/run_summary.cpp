#include "run_records/run_summary.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analyze_chem/histograms.hpp"
#include "records/numerics.hpp"
#include "vesk_chem_main/version.hpp"

namespace radsim {

namespace {
using nlohmann::ordered_json;

ordered_json optional_json(const std::optional<double>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// {"time_ps": the ten times, "species1": ..., "species3": ...}, each value
// made by f from the survival fraction at that time (or null).
template <class F>
ordered_json per_snapshot(const std::array<std::array<std::optional<double>, 3>, kSnapshots>& surv, F f) {
  ordered_json j;
  ordered_json times = ordered_json::array();
  for (double t : OUT) times.push_back(std::llround(t * 1e12));
  j["time_ps"] = std::move(times);
  for (std::size_t s = 0; s < 3; ++s) {
    ordered_json values = ordered_json::array();
    for (const auto& at : surv) values.push_back(at[s] ? optional_json(f(*at[s])) : ordered_json(nullptr));
    j["species" + std::to_string(s + 1)] = std::move(values);
  }
  return j;
}
}  // namespace

std::optional<double> binomial_standard_error(double p, int64_t n) {
  if (n < 1 || !std::isfinite(p)) return std::nullopt;
  return std::sqrt(std::max(0.0, p * (1.0 - p)) / static_cast<double>(n));
}

std::array<std::array<std::optional<double>, 3>, kSnapshots> survival_at_snapshots(const RunTables& tab,
                                                                                   const Accumulators& acc) {
  std::array<std::array<std::optional<double>, 3>, kSnapshots> out{};
  const Analyze2& p = tab.analyze2;
  for (int32_t t : tab.snapshot_steps) {
    const double time = time_of_step(t, p.dt, p.t0);
    for (std::size_t k = 0; k < OUT.size(); ++k) {
      if (time != OUT[k]) continue;
      // The quotient the survival report prints.
      for (int32_t s = 1; s <= 3; ++s) out[k][static_cast<std::size_t>(s - 1)] = acc.surv_at(s, t) / acc.surv_at(s, 1);
    }
  }
  return out;
}

std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m, const RunTables& tab,
                             const Accumulators& acc) {
  const Analyze2& p = cfg.analyze2;
  ordered_json params;
  params["ntrial"] = p.ntrial;
  params["nstep"] = p.nstep;
  params["nout"] = p.nout;
  params["dt_s"] = p.dt;
  params["t0_s"] = p.t0;
  params["dist_mode"] = cfg.dist_mode;
  params["idum"] = cfg.idum;
  params["site_offset_nm"] = cfg.variant.site_offset_nm;
  // null: the run has no scavenging step at all (not a rate of zero).
  params["scavenging_rate_per_s"] =
      cfg.variant.scavenging ? ordered_json(cfg.variant.k_s) : ordered_json(nullptr);
  params["distance_files"] = cfg.variant.distance_files;

  ordered_json outcomes, outcome_errors;
  for (const OutcomeName& o : kOutcomeNames) {
    const double f = acc.fate[static_cast<std::size_t>(o.slot)];
    outcomes[o.name] = f;
    outcome_errors[o.name] = optional_json(binomial_standard_error(f, m.trials_run));
  }
  const auto surv = survival_at_snapshots(tab, acc);

  ordered_json j;
  j["program"] = "radsim";
  j["version"] = kProgramVersion;
  j["variant"] = std::string(cfg.variant.name);
  j["parameters"] = std::move(params);
  j["streams"] = cfg.streams == Streams::per_trial ? "per-trial" : "single";
  if (cfg.streams == Streams::per_trial) j["seed"] = cfg.seed;
  if (m.partials > 0) {
    j["merged_partials"] = m.partials;
    j["threads"] = nullptr;
  } else {
    j["threads"] = cfg.threads;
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
  j["deviates_drawn"] = m.deviates;
  j["outcome_fractions"] = std::move(outcomes);
  j["outcome_standard_errors"] = std::move(outcome_errors);
  j["survival_fractions"] = per_snapshot(surv, [](double v) { return std::optional<double>(v); });
  j["survival_standard_errors"] =
      per_snapshot(surv, [&](double v) { return binomial_standard_error(v, m.trials_run); });
  return j.dump(2) + "\n";
}

}  // namespace radsim
