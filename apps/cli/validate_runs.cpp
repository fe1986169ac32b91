// The runs of radsim validate's cases: a case's settings applied to its
// base variant's model as --set would apply them, run as a per-trial run
// in memory, and what the references need read back from the run's tables.
#include "cli/validate_runs.hpp"

#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

#include "cli/progress_line.hpp"
#include "model/decimal_text.hpp"
#include "model/model_checks.hpp"
#include "model/model_keys.hpp"
#include "records/numerics.hpp"
#include "vesk_chem_main/kernels/kernels.hpp"
#include "engines/run_config.hpp"
#include "three_particle/three_particle_model.hpp"
#include "trial_models/registry.hpp"

namespace radsim::cli {

namespace {

// A snapshot time that the run's time step reaches exactly and that the
// model's key can hold (ps, read by shifting its decimal exponent): the
// default's own when it is one, else that of the nearest such step. The
// cases at a shorter time step need no histograms, but the model refuses
// snapshot times no step has.
double reachable_snapshot_ps(double ps, const Model& m) {
  const double dt = m.run.time_step_s, t0 = m.run.first_time_s;
  // A step other than 0 means the time is one the run reaches, and it is kept as given.
  if (step_at_time(seconds_of_ps(ps), dt, t0) != 0) return ps;
  // Steps count from 1 at the first time: a time 2.2 steps after t0 rounds to 2 and gives step 3.
  const int64_t near = static_cast<int64_t>(std::nearbyint((seconds_of_ps(ps) - t0) / dt)) + 1;
  // Searches outward from the nearest step, near, near + 1, near - 1, near + 2 and so on up to 999
  // steps away, so the first hit is the closest that qualifies.
  for (int64_t d = 0; d < 1000; ++d) {
    for (const int64_t t : {near + d, near - d}) {
      // Step 1 is the first time itself, and lower numbers are no steps.
      if (t < 2) continue;
      const double time = time_of_step(static_cast<int32_t>(t), dt, t0);
      // Many step times do not survive the way to picoseconds and back. Exact equality is wanted
      // here, since the key is read through the same conversion and must land on the step.
      const double candidate = shift_decimal(time, 12);
      if (seconds_of_ps(candidate) == time) return candidate;
    }
  }
  throw std::logic_error("validate: no snapshot time near " + shortest_text(ps) + " ps");
}

}  // namespace

CaseStepping case_stepping(const ValidateOptions& o) {
  // The tolerance stays text, empty if not given, so that case_config can set it through the
  // model's key.
  return CaseStepping{o.stepping == "adaptive" ? Stepping::adaptive : Stepping::fixed, o.adaptive_tolerance};
}

// The order matters: the stepping from the options comes first so that a case's own settings can
// replace it, while trials, streams and seed come after the settings and cannot be changed by
// them. A problem is thrown as a logic_error and not returned as a usage message.
RunConfig case_config(const validation::CaseRun& r, uint64_t seed, int32_t threads, const CaseStepping& stepping) {
  const std::optional<Variant> v = variant_by_name(r.base);
  if (!v) throw std::logic_error("validate: no variant " + r.base);
  Model m = Model::for_variant(*v);
  m.run.stepping = stepping.mode;
  std::vector<std::pair<std::string, std::string>> settings;
  if (!stepping.tolerance.empty()) settings.emplace_back("run.adaptive_tolerance", stepping.tolerance);
  // Appended after the tolerance, and later assignments win: a case that sets
  // run.adaptive_tolerance itself keeps its own value.
  settings.insert(settings.end(), r.settings.begin(), r.settings.end());
  for (const auto& [key, value] : settings) {
    const std::string problem = set_model_assignment(m, key + "=" + value);
    if (!problem.empty()) throw std::logic_error("validate: " + problem);
  }
  m.run.trials = static_cast<int32_t>(r.trials);
  m.run.streams = Streams::per_trial;
  // Gives the runs of a case keys of their own: with seed 1, streams 0 and 3 run under 1 and 4.
  // The sum is unsigned, so the largest seed wraps around without harm.
  m.run.seed = seed + r.stream;
  // Has to follow the settings, because a case may change the time step and with it the times that
  // can be reached.
  for (double& ps : m.output.snapshot_times_ps) ps = reachable_snapshot_ps(ps, m);
  if (const std::string problem = check_model(m); !problem.empty()) throw std::logic_error("validate: " + problem);
  RunConfig cfg;
  cfg.model = m;
  cfg.engine.threads = threads;
  return cfg;
}

// Reads most values from the tables the run was made with, so that a reference is computed from
// the numbers the trials used and not from a second derivation.
validation::CaseInputs case_inputs(const Model& m, const RunTables& tab) {
  validation::CaseInputs in;
  in.dt = tab.analyze2.dt;
  in.t0 = tab.analyze2.t0;
  in.steps = tab.analyze2.nstep;
  in.report_every = tab.analyze2.nout;
  in.diffusion = tab.main2.diff;
  in.rreact = tab.rreact;
  in.start_radius = metres_of_nm(tab.fixed_radius_nm);
  in.snapshot_times.assign(tab.snapshot_times.begin(), tab.snapshot_times.end());
  in.bin_edges = tab.rbin;
  in.scavenging_rate = tab.k_s;
  in.target_rate_oh = m.target.rate_oh_per_s;
  in.p_survive_scavenging = tab.p_survive_scav;
  in.p_target_oh = tab.p_target2;
  // The drift of the pair 1-3 in the step: drift_factor(eps, dt, kT) times
  // -(charge 1 * charge 3), over dt: an Onsager radius.
  const Model::Medium medium = m.medium;
  // When this is 0 neither branch below applies, and onsager_radius_at is left unset.
  const double sign = tab.coulomb[1][3];
  if (medium.permittivity == Permittivity::time_dependent && sign != 0) {
    in.onsager_radius_at = [medium, sign](double time) {
      // The time step is passed as 1.0, which makes the factor one per second and saves the
      // division by dt. Medium and sign are captured by value because the function outlives this
      // call.
      return drift_factor(eps_rela(time), 1.0, medium.thermal_energy_J) * sign;
    };
  } else if (medium.permittivity == Permittivity::constant && sign != 0) {
    // Takes a time it does not use, so that both kinds of medium are called alike.
    in.onsager_radius_at = [medium, sign](double) {
      return drift_factor(medium.relative_permittivity, 1.0, medium.thermal_energy_J) * sign;
    };
  }
  return in;
}

// Sized from the configuration, so it must be the same one the trials are then run with.
validation::TrialCounts case_counts(const RunConfig& cfg) {
  return validation::TrialCounts(cfg.model.run.steps, cfg.model.output.bins,
                                 static_cast<int32_t>(species_table(cfg.model).size()));
}

// Borrows counts and line for the length of the call; a null line means no progress is shown. The
// caller must keep the returned run for as long as it reads the tables of its model.
std::unique_ptr<MemoryRun> run_case_trials(const RunConfig& cfg, SharedGaussianTable& table,
                                           validation::TrialCounts& counts, ProgressLine* line) {
  SharingDealer dealer(table);
  const TrialDrawsCallback on_trial = [&counts, line](int32_t, const TrialRecord& tr, uint64_t) {
    counts.add(tr);
    if (line != nullptr) line->trial_done(tr);
  };
  return run_in_memory(cfg, false, on_trial, {}, nullptr, &dealer);
}

// Starts from a default configuration and sets the chemistry, the trials and the key. The problem
// is looked for last, on the complete configuration.
RunConfig chemistry_config(const validation::ChemistryRun& r, uint64_t seed, int32_t threads) {
  RunConfig cfg;
  cfg.model.chemistry = r.chemistry;
  cfg.model.run.trials = static_cast<int32_t>(r.trials);
  cfg.model.run.streams = Streams::per_trial;
  cfg.model.run.seed = seed + r.stream;
  cfg.engine.threads = threads;
  if (const std::string problem = trial_model_problem(cfg); !problem.empty()) {
    throw std::logic_error("validate: " + problem);
  }
  return cfg;
}

// The run itself is dropped on return: what the case needs has been added to counts trial by
// trial.
void run_chemistry_trials(const RunConfig& cfg, validation::ChemistryCounts& counts, ProgressLine* line) {
  const TrialDrawsCallback on_trial = [&counts, line](int32_t, const TrialRecord& tr, uint64_t) {
    counts.add(tr);
    if (line != nullptr) line->trial_done(tr);
  };
  run_in_memory(cfg, false, on_trial);
}

// The closure copies what it needs from o, so o may go away before the runner does. The Gaussian
// table sits behind a shared_ptr, so all the runs, and copies of the runner, use one table.
CaseRunner local_runner(const ValidateOptions& o, const std::string& program) {
  const int32_t threads = validate_threads(o);
  const uint64_t seed = o.seed;
  const CaseStepping stepping = case_stepping(o);
  // --no-progress wins over --progress; with neither, the line appears only when standard error is
  // a terminal.
  const bool show = !o.no_progress && (o.progress || stderr_is_terminal());
  auto table = std::make_shared<SharedGaussianTable>();
  return [=](const std::string& case_name, const validation::CaseRun& r) {
    const RunConfig cfg = case_config(r, seed, threads, stepping);
    std::shared_ptr<ProgressLine> line;
    if (show) {
      // The width is 0 when --progress forces the line onto something that is not a terminal.
      line = std::make_shared<ProgressLine>(program + " validate " + case_name + " " + r.label, r.trials,
                                            stderr_is_terminal() ? stderr_columns() : 0);
    }
    validation::TrialCounts counts = case_counts(cfg);
    const std::unique_ptr<MemoryRun> run = run_case_trials(cfg, *table, counts, line.get());
    if (line) line->finish();
    // Refers into the run's model, so run has to stay alive until the outcome below is built.
    const RunTables& tab = tables_of(*run->model);
    return validation::RunOutcome{validation::simulated_run(tab, counts, r.trials), case_inputs(cfg.model, tab)};
  };
}

// Takes a complete model and replaces just its seed and streams; the number of trials and the
// stepping stay as the case set them.
ModelRunner local_model_runner(const ValidateOptions& o, const std::string& program) {
  const int32_t threads = validate_threads(o);
  const uint64_t seed = o.seed;
  const bool show = !o.no_progress && (o.progress || stderr_is_terminal());
  return [=](const std::string& case_name, const std::string& label, const Model& model, uint64_t stream) {
    RunConfig cfg;
    cfg.model = model;
    cfg.model.run.seed = seed + stream;
    cfg.model.run.streams = Streams::per_trial;
    if (const std::string problem = check_model(cfg.model); !problem.empty()) {
      throw std::logic_error("validate: " + case_name + ", " + label + ": " + problem);
    }
    cfg.engine.threads = threads;
    std::shared_ptr<ProgressLine> line;
    if (show) {
      line = std::make_shared<ProgressLine>(program + " validate " + case_name + " " + label, cfg.model.run.trials,
                                            stderr_is_terminal() ? stderr_columns() : 0);
    }
    // Does nothing but advance the line: the results gather in the run's own observables.
    const TrialDrawsCallback on_trial = [line](int32_t, const TrialRecord& tr, uint64_t) {
      if (line) line->trial_done(tr);
    };
    std::unique_ptr<MemoryRun> run = run_in_memory(cfg, false, on_trial);
    if (line) line->finish();
    // Must come before the move, while the trial count can still be read from the run's model.
    run->obs.finish(run->model->ntrial());
    // A member is not moved on return by itself, hence the explicit move; the rest of the run is
    // freed here.
    return std::move(run->obs);
  };
}

// Unlike local_runner it passes on neither the stepping nor a shared table, and returns the counts
// alone.
ChemistryRunner local_chemistry_runner(const ValidateOptions& o, const std::string& program) {
  const int32_t threads = validate_threads(o);
  const uint64_t seed = o.seed;
  const bool show = !o.no_progress && (o.progress || stderr_is_terminal());
  return [=](const std::string& case_name, const validation::ChemistryRun& r) {
    const RunConfig cfg = chemistry_config(r, seed, threads);
    std::shared_ptr<ProgressLine> line;
    if (show) {
      line = std::make_shared<ProgressLine>(program + " validate " + case_name + " " + r.label, r.trials,
                                            stderr_is_terminal() ? stderr_columns() : 0);
    }
    // Built from the chemistry before the trials start, because each trial is added to it as it
    // ends.
    validation::ChemistryCounts counts(r.chemistry);
    run_chemistry_trials(cfg, counts, line.get());
    if (line) line->finish();
    return counts;
  };
}

}  // namespace radsim::cli
