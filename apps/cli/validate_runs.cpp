// PROTOTYPE (to be replaced by the model's parameters): runs a case's
// model by adjusting the run tables directly.
#include <cmath>
#include <memory>

#include "analyze_chem/histograms.hpp"
#include "cli/progress_line.hpp"
#include "cli/validate_command.hpp"
#include "engines/per_trial.hpp"
#include "records/survival.hpp"
#include "vesk_chem_main/driver.hpp"
#include "vesk_chem_main/kernels.hpp"

namespace radsim::cli {

CaseRunner local_runner(const ValidateOptions& o, const std::string& program) {
  const int32_t threads = validate_threads(o);
  const uint64_t seed = o.seed;
  const bool show = !o.no_progress && (o.progress || stderr_is_terminal());
  return [=](const std::string& case_name, const validation::CaseRun& r) {
    RunConfig cfg = RunConfig::for_variant(*variant_by_name(r.base));
    cfg.streams = Streams::per_trial;
    cfg.seed = seed;
    cfg.threads = threads;
    cfg.analyze2.ntrial = static_cast<int32_t>(r.trials);
    std::string eps = "time-dependent";
    double pe = 0.49, ph = 0.038, ke = 10547785.478769273, koh = 14096971.633320443, doh = 2.2e-9;
    bool slowing_off = false;
    for (const auto& [k, v] : r.settings) {
      if (k == "start.distance_mode") cfg.dist_mode = std::stoi(v);
      if (k == "reactions.electron_oh.probability") pe = std::stod(v);
      if (k == "reactions.electron_h3o.probability") ph = std::stod(v);
      if (k == "target.rate_electron_per_s") ke = std::stod(v);
      if (k == "target.rate_oh_per_s") koh = std::stod(v);
      if (k == "target.slowing") slowing_off = v == "1";
      if (k == "scavenging.rate_per_s") {
        cfg.variant.scavenging = v != "none";
        cfg.variant.k_s = v == "none" ? 0.0 : std::stod(v);
      }
      if (k == "medium.permittivity") eps = v;
      if (k == "start.site_offset_nm") cfg.variant.site_offset_nm = std::stod(v);
      if (k == "species.oh.diffusion_m2_per_s") doh = std::stod(v);
      if (k == "run.time_step_s") cfg.analyze2.dt = std::stod(v);
      if (k == "run.steps") cfg.analyze2.nstep = std::stoi(v);
      if (k == "run.report_every") cfg.analyze2.nout = std::stoi(v);
    }
    if (slowing_off && cfg.variant.site_offset_nm < 50) cfg.variant.site_offset_nm = 100;
    RunTables tab;
    Accumulators acc;
    Ran2 g;
    init_run(cfg, tab, acc, g);
    const double dt = tab.analyze2.dt;
    tab.preact[2] = pe;
    tab.preact[3] = ph;
    tab.p_target1 = 1 - std::exp((-ke) * dt);
    tab.p_target2 = 1 - std::exp((-koh) * dt);
    tab.main2.diff[2] = doh;
    tab.main2.step[2] = std::sqrt((4.0 * dt) * doh);
    if (eps == "none") {
      std::fill(tab.drift.begin(), tab.drift.end(), 0.0);
    } else if (eps != "time-dependent") {
      const double f = drift_factor(std::stod(eps), dt);
      std::fill(tab.drift.begin() + 2, tab.drift.end(), f);
    }
    std::shared_ptr<ProgressLine> line;
    if (show) line = std::make_shared<ProgressLine>(program + " validate " + case_name + " " + r.label, r.trials,
                                                    stderr_columns());
    TrialDrawsCallback on_trial;
    if (line) on_trial = [line](int32_t, const TrialState& tr, uint64_t) { line->trial_done(tr); };
    run_trials_per_trial(tab, acc, seed, 1, cfg.analyze2.ntrial, threads, on_trial);
    if (line) line->finish();
    validation::RunOutcome out;
    out.counts = validation::simulated_run(tab, acc, r.trials);
    validation::CaseInputs& in = out.inputs;
    in.dt = dt;
    in.t0 = tab.analyze2.t0;
    in.steps = tab.analyze2.nstep;
    in.report_every = tab.analyze2.nout;
    in.diffusion = tab.main2.diff;
    in.rreact = tab.rreact;
    in.start_radius = 0.97e-9;
    in.snapshot_times.assign(OUT.begin(), OUT.end());
    in.bin_edges = tab.rbin;
    in.scavenging_rate = tab.k_s;
    in.target_rate_oh = koh;
    in.p_survive_scavenging = tab.p_survive_scav;
    in.p_target_oh = tab.p_target2;
    if (eps == "time-dependent") {
      in.onsager_radius_at = [](double T) { return drift_factor(eps_rela(T), 1.0); };
    } else if (eps != "none") {
      const double e = std::stod(eps);
      in.onsager_radius_at = [e](double) { return drift_factor(e, 1.0); };
    }
    return out;
  };
}

}  // namespace radsim::cli
