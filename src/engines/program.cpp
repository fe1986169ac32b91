#include "engines/program.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "analyze_chem/output.hpp"
#include "engines/per_trial.hpp"
#include "engines/pipeline.hpp"
#include "engines/run_clock.hpp"
#include "records/survival.hpp"
#include "run_records/math_library.hpp"
#include "run_records/run_record.hpp"
#include "run_records/run_summary.hpp"
#include "vesk_chem_main/gaussian_table.hpp"

namespace radsim {

std::string in_dir(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool report_error(const std::string& message) {
  if (message.empty()) return false;
  std::fprintf(stderr, "%s\n", message.c_str());
  return true;
}

std::string check_result_paths(ResultFiles& results, const RunConfig& cfg, const OutputOptions& out) {
  std::string e;
  if (!out.partial.empty()) {
    e = results.check(out.partial);
  } else if (cfg.variant.distance_files) {
    e = results.check(in_dir(out.output_dir, FNAME1));
    if (e.empty()) e = results.check(in_dir(out.output_dir, FNAME2));
  }
  if (e.empty() && !out.trial_log.empty()) e = results.check(out.trial_log);
  if (e.empty() && !out.summary.empty()) e = results.check(out.summary);
  return e;
}

int write_results(ResultFiles& results, const RunConfig& cfg, const OutputOptions& out, const RunTables& tab,
                  const Accumulators& acc, std::string log, std::string summary) {
  // Each result file is written whole beside its old version; the old
  // versions are replaced only once every new one is complete.
  if (cfg.variant.distance_files) {
    if (report_error(results.stage(in_dir(out.output_dir, FNAME1), distance_file(tab, acc, 2)))) return 1;
    if (report_error(results.stage(in_dir(out.output_dir, FNAME2), distance_file(tab, acc, 3)))) return 1;
  }
  if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
  if (!out.summary.empty() && report_error(results.stage(out.summary, std::move(summary)))) return 1;
  if (report_error(results.commit())) return 1;
  return report_error(write_standard_output(survival_report(tab, acc))) ? 1 : 0;
}

std::string trial_log_header() { return "trial,end_code,end_step,draws,scavenged,hit_e,hit_oh\n"; }

void append_trial_log_row(std::string& log, int32_t trial, const TrialState& tr, uint64_t draws) {
  char row[96];
  std::snprintf(row, sizeof row, "%d,%d,%d,%llu,%d,%d,%d\n", trial, tr.iend, tr.record.end_step,
                static_cast<unsigned long long>(draws), tr.analyze7.scav_oh, tr.analyze7.hit_e,
                tr.analyze7.hit_oh);
  log += row;
}

int run_program(const RunConfig& cfg, const OutputOptions& out) {
  // Every result path is checked before the first trial, so that a run
  // does not fail at its end for a directory that cannot be written.
  ResultFiles results;
  if (report_error(check_result_paths(results, cfg, out))) return 1;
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

  std::string log = out.trial_log.empty() ? "" : trial_log_header();
  RunRecord partial;
  int64_t trials_run = 0;
  uint64_t deviates = 0;
  const TrialDrawsCallback watch = [&](int32_t trial, const TrialState& tr, uint64_t draws) {
    ++trials_run;
    if (!out.trial_log.empty()) append_trial_log_row(log, trial, tr, draws);
    if (!out.partial.empty()) partial.add_trial(tr);
    if (out.on_trial) out.on_trial(trial, tr, draws);
  };
  if (cfg.streams == Streams::per_trial) {
    const TrialDrawsCallback count = [&](int32_t trial, const TrialState& tr, uint64_t draws) {
      deviates += draws;
      watch(trial, tr, draws);
    };
    run_trials_per_trial(tab, acc, cfg.seed, cfg.first_trial, last_trial(cfg), cfg.threads, count);
    finish_accumulators(acc, tab.analyze2.ntrial);
  } else {
    // In the single stream the draws column is the run's running total.
    const TrialCallback single = [&](int32_t trial, const TrialState& tr, const Ran2& gen) {
      watch(trial, tr, gen.draws);
    };
    // Either engine leaves the accumulators' values formed.
    if (cfg.threads > 1) {
      run_trials_parallel(tab, acc, g, single, PipelineOptions{cfg.threads, cfg.predict_from, 0});
    } else {
      run_trials(tab, acc, g, single);
    }
    deviates = g.draws;
  }
  const RunMeasures measures{clock.wall_seconds(), clock.cpu_seconds(), trials_run, deviates,
                             gaussians != nullptr, math};
  if (out.after_trials) out.after_trials();

  if (!out.partial.empty()) {
    // A part of a run: its counts, and its trial log rows when asked for,
    // for radsim merge; no report and no distance files.
    partial.kind = "partial";
    partial.run = definition_of(cfg);
    partial.distance_files = cfg.variant.distance_files;
    partial.first = cfg.first_trial;
    partial.last = last_trial(cfg);
    partial.take_counts(acc);
    if (!out.trial_log.empty()) partial.trial_log = log.substr(trial_log_header().size());
    partial.wall_seconds = measures.wall_seconds;
    partial.cpu_seconds = measures.cpu_seconds;
    partial.deviates = measures.deviates;
    partial.math_matches_reference = math.matches_reference;
    partial.glibc = math.glibc;
    if (report_error(results.stage(out.partial, encode_run_record(partial)))) return 1;
    if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
    return report_error(results.commit()) ? 1 : 0;
  }
  return write_results(results, cfg, out, tab, acc, std::move(log), run_summary_json(cfg, measures, tab, acc));
}

}  // namespace radsim
