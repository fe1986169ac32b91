#include "run_records/run_summary.hpp"

#include <nlohmann/json.hpp>

#include "vesk_chem_main/version.hpp"

namespace radsim {

std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m,
                             const std::array<double, 7>& fate) {
  using nlohmann::ordered_json;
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

  ordered_json outcomes;
  for (const OutcomeName& o : kOutcomeNames) outcomes[o.name] = fate[static_cast<std::size_t>(o.slot)];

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
  j["gaussian_table"] = m.gaussian_table;
  j["wall_time_s"] = m.wall_seconds;
  j["cpu_time_s"] = m.cpu_seconds;
  j["trials_run"] = m.trials_run;
  j["deviates_drawn"] = m.deviates;
  j["outcome_fractions"] = std::move(outcomes);
  return j.dump(2) + "\n";
}

}  // namespace radsim
