#include "cli/run_extras.hpp"

#include <memory>

#include "cli/progress_line.hpp"
#include "engines/run_config.hpp"
#include "run_records/run_summary.hpp"
#include "trial_models/registry.hpp"

namespace radsim::cli {

void add_progress_flags(CLI::App& app, bool& progress, bool& no_progress) {
  CLI::Option* on = app.add_flag("--progress", progress,
                                 "show the progress line on standard error even when it is not a\n"
                                 "terminal (by default it is shown only on a terminal)");
  CLI::Option* off = app.add_flag("--no-progress", no_progress, "never show the progress line");
  on->excludes(off);
}

void add_run_extras(CLI::App& run, RunExtras& x, bool with_summary) {
  add_physics_options(run, x.physics);
  if (with_summary) {
    run.add_option("--summary", x.summary,
                 "write a JSON summary of the run to FILE: variant, run parameters, version,\n"
                 "threads, the math library check, wall and CPU time, trials run, deviates\n"
                 "drawn, outcome fractions and survival fractions at the snapshot times, each\n"
                 "with its binomial standard error and 95 % Wilson interval")
      ->type_name("FILE");
  }
  add_progress_flags(run, x.progress, x.no_progress);
  run.add_option("--gaussian-table", x.gaussian_table,
                 "read the Gaussian deviates from a table of all of them formed at the start\n"
                 "(about 600 MB, a second or two of CPU time): auto (when the run is long\n"
                 "enough to gain and its deviates are evaluated without the vector lanes of\n"
                 "--log-exp), yes or no. The results are the same either way.")
      ->check(CLI::IsMember({"auto", "yes", "no"}))
      ->type_name("auto|yes|no");
  run.add_option("--log-exp", x.log_exp,
                 "how Gaussian deviates that are evaluated (not read from the table) get their\n"
                 "log and exp: auto (in vector lanes, where a check at the start finds that\n"
                 "they give this machine's C library's bits; from the library otherwise) or\n"
                 "library (from the library always). The results are the same either way.")
      ->check(CLI::IsMember({"auto", "library"}))
      ->type_name("auto|library");
}

void apply_run_extras(const RunExtras& x, RunConfig& cfg, OutputOptions& out, const std::string& program) {
  out.summary = x.summary;
  cfg.gaussian_table = x.gaussian_table == "yes"  ? GaussianTableUse::always
                       : x.gaussian_table == "no" ? GaussianTableUse::never
                                                  : GaussianTableUse::automatic;
  cfg.engine.log_exp = x.log_exp == "library" ? LogExpUse::library : LogExpUse::automatic;
  // The outcomes the line counts are those of the run's trial model (none
  // when it counts none).
  std::vector<NamedEvent> events;
  if (trial_model_problem(cfg).empty()) {
    const Observables obs = run_observables(cfg);
    if (const auto* outcomes = dynamic_cast<const OutcomeCounts*>(obs.find("outcomes"))) events = outcomes->events();
  }
  apply_progress(x, program + " run " + cfg.model.base, cfg.model.run.trials, out, cfg.until, 0, {}, events);
}

void apply_progress(const RunExtras& x, const std::string& label, int64_t total, OutputOptions& out,
                    const std::optional<PrecisionGoal>& goal, int64_t before,
                    const std::vector<int64_t>& counts_before, const std::vector<NamedEvent>& events) {
  const bool terminal = stderr_is_terminal();
  if (x.no_progress || !(x.progress || terminal)) return;
  auto line = std::make_shared<ProgressLine>(label, total, terminal ? stderr_columns() : 0, events);
  if (goal) line->aim_at(*goal, before, counts_before);
  out.on_trial = [line](int32_t, const TrialRecord& r, uint64_t) { line->trial_done(r); };
  out.on_trials = [line](int64_t n, const std::vector<int64_t>& counts) { line->trials_done(n, counts); };
  out.after_trials = [line] { line->finish(); };
}

}  // namespace radsim::cli
