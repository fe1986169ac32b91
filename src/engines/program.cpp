#include "engines/program.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "analyze_chem/output.hpp"
#include "analyze_chem/result_files.hpp"
#include "vesk_chem_main/gaussian_table.hpp"
#include "engines/pipeline.hpp"
#include "engines/run_clock.hpp"
#include "run_records/math_library.hpp"
#include "run_records/run_summary.hpp"

namespace radsim {

namespace {
std::string in_dir(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool report_error(const std::string& message) {
  if (message.empty()) return false;
  std::fprintf(stderr, "%s\n", message.c_str());
  return true;
}
}  // namespace

int run_program(const RunConfig& cfg, const OutputOptions& out) {
  // Every result path is checked before the first trial, so that a run
  // does not fail at its end for a directory that cannot be written.
  ResultFiles results;
  const std::string dist12 = in_dir(out.output_dir, FNAME1);
  const std::string dist13 = in_dir(out.output_dir, FNAME2);
  if (cfg.variant.distance_files &&
      (report_error(results.check(dist12)) || report_error(results.check(dist13))))
    return 1;
  if (!out.trial_log.empty() && report_error(results.check(out.trial_log))) return 1;
  if (!out.summary.empty() && report_error(results.check(out.summary))) return 1;
  // A machine whose log and exp round otherwise runs the same model to other bytes.
  const MathLibraryCheck math = check_math_library();
  if (!math.matches_reference) report_error(kMathLibraryNotice);

  const RunClock clock;
  RunTables tab;
  Accumulators acc;
  Ran2 g;
  init_run(cfg, tab, acc, g);
  // Built after init_run, inside the run's wall and CPU time; on as many
  // threads as the trials may use.
  std::unique_ptr<GaussianTable> gaussians;
  if (uses_gaussian_table(cfg)) {
    try {
      gaussians = std::make_unique<GaussianTable>(cfg.threads);
      tab.gaussian_table = gaussians.get();
    } catch (const std::bad_alloc&) {
      // Only the speed depends on it: without memory for it the deviates
      // are evaluated as they are drawn, to the same values.
      if (cfg.gaussian_table == GaussianTableUse::always) {
        report_error("radsim: no memory for the table of Gaussian deviates; evaluating them as drawn");
      }
    }
  }

  std::string log;
  TrialCallback on_trial;
  if (!out.trial_log.empty()) {
    log = "trial,end_code,end_step,draws,scavenged,hit_e,hit_oh\n";
    on_trial = [&log](int32_t trial, const TrialState& tr, const Ran2& gen) {
      char row[96];
      std::snprintf(row, sizeof row, "%d,%d,%d,%llu,%d,%d,%d\n", trial, tr.iend, tr.record.end_step,
                    static_cast<unsigned long long>(gen.draws), tr.analyze7.scav_oh,
                    tr.analyze7.hit_e, tr.analyze7.hit_oh);
      log += row;
    };
  }
  int64_t trials_run = 0;
  const TrialCallback watch = [&](int32_t trial, const TrialState& tr, const Ran2& gen) {
    ++trials_run;
    if (on_trial) on_trial(trial, tr, gen);
    if (out.on_trial) out.on_trial(trial, tr, gen);
  };
  // Either engine leaves the accumulators' values formed.
  if (cfg.threads > 1) {
    run_trials_parallel(tab, acc, g, watch, PipelineOptions{cfg.threads, cfg.predict_from, 0});
  } else {
    run_trials(tab, acc, g, watch);
  }
  const RunMeasures measures{clock.wall_seconds(), clock.cpu_seconds(), trials_run, g.draws,
                             gaussians != nullptr, math};
  if (out.after_trials) out.after_trials();

  // Each result file is written whole beside its old version; the old
  // versions are replaced only once every new one is complete.
  if (cfg.variant.distance_files) {
    if (report_error(results.stage(dist12, distance_file(tab, acc, 2)))) return 1;
    if (report_error(results.stage(dist13, distance_file(tab, acc, 3)))) return 1;
  }
  if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
  if (!out.summary.empty() &&
      report_error(results.stage(out.summary, run_summary_json(cfg, measures, tab, acc))))
    return 1;
  if (report_error(results.commit())) return 1;

  return report_error(write_standard_output(survival_report(tab, acc))) ? 1 : 0;
}

}  // namespace radsim
