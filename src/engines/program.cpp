#include "engines/program.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "analyze_chem/output.hpp"
#include "engines/checkpoint.hpp"
#include "engines/per_trial.hpp"
#include "engines/pipeline.hpp"
#include "engines/precision_stop.hpp"
#include "engines/run_clock.hpp"
#include "engines/run_trials.hpp"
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
  } else if (cfg.model.output.distance_files) {
    e = results.check(in_dir(out.output_dir, FNAME1));
    if (e.empty()) e = results.check(in_dir(out.output_dir, FNAME2));
  }
  if (e.empty() && !out.trial_log.empty()) e = results.check(out.trial_log);
  if (e.empty() && !out.summary.empty()) e = results.check(out.summary);
  if (e.empty() && !out.report.empty() && out.partial.empty()) e = results.check(out.report);
  if (e.empty() && !out.checkpoint.empty()) e = results.check(out.checkpoint);
  return e;
}

int write_results(ResultFiles& results, const RunConfig& cfg, const OutputOptions& out, const RunTables& tab,
                  const Accumulators& acc, std::string log, std::string summary,
                  const std::function<void()>& before_commit) {
  // Each result file is written whole beside its old version; the old
  // versions are replaced only once every new one is complete.
  if (cfg.model.output.distance_files) {
    if (report_error(results.stage(in_dir(out.output_dir, FNAME1), distance_file(tab, acc, 2)))) return 1;
    if (report_error(results.stage(in_dir(out.output_dir, FNAME2), distance_file(tab, acc, 3)))) return 1;
  }
  if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
  if (!out.summary.empty() && report_error(results.stage(out.summary, std::move(summary)))) return 1;
  if (!out.report.empty() && report_error(results.stage(out.report, survival_report(tab, acc)))) return 1;
  if (before_commit) before_commit();
  if (const std::string e = results.commit(); !e.empty()) {
    report_error(e + already_replaced(results.committed()));
    return 1;
  }
  if (!out.report.empty()) return 0;
  const std::string e = write_standard_output(survival_report(tab, acc));
  return e.empty() ? 0 : (report_error(e + already_replaced(results.committed())), 1);
}

std::string trial_log_header() { return "trial,end_code,end_step,draws,scavenged,hit_e,hit_oh\n"; }

void append_trial_log_row(std::string& log, int32_t trial, const TrialState& tr, uint64_t draws) {
  char row[96];
  std::snprintf(row, sizeof row, "%d,%d,%d,%llu,%d,%d,%d\n", trial, tr.iend, tr.record.end_step,
                static_cast<unsigned long long>(draws), tr.analyze7.scav_oh, tr.analyze7.hit_e,
                tr.analyze7.hit_oh);
  log += row;
}

int run_program(const RunConfig& cfg, const OutputOptions& out, const RunRecord* resume) {
  // Every result path is checked before the first trial, so that a run
  // does not fail at its end for a directory that cannot be written.
  ResultFiles results;
  if (report_error(check_result_paths(results, cfg, out))) return 1;
  // A machine whose log and exp round otherwise runs the same model to other bytes.
  const MathLibraryCheck math = check_math_library();
  if (!math.matches_reference) report_error(kMathLibraryNotice);
  if (!resume && !out.checkpoint.empty() && report_error(existing_checkpoint(out.checkpoint, out.program))) return 1;

  // The trials' counts, trial by trial, and their trial log rows: what a
  // partial or a checkpoint holds. A resumed run starts from its checkpoint's.
  const bool single = cfg.model.run.streams == Streams::single;
  // A run that may stop early forms its results again from its counts.
  const bool keep_counts = !out.partial.empty() || !out.checkpoint.empty() || cfg.until.has_value();
  RunRecord rec = resume                   ? *resume
                  : out.checkpoint.empty() ? RunRecord{}
                                           : checkpoint_of_run(cfg, out, out.checkpoint_every);
  if (!out.trial_log.empty() && !rec.trial_log) rec.trial_log = std::string();
  const int32_t start = resume ? resume->last + 1 : cfg.first_trial;
  const int64_t trials_before = resume ? static_cast<int64_t>(resume->last) - resume->first + 1 : 0;
  if (resume) ++rec.checkpoint->resumes;
  // The verdict holds for the whole run only if it held for every process of it.
  rec.math_matches_reference = rec.math_matches_reference && math.matches_reference;
  rec.glibc = math.glibc;

  const RunClock clock;
  RunTables tab;
  Accumulators acc;
  Ran2 g;
  int64_t trials_run = 0;
  uint64_t deviates = 0;  // of this process, in the per-trial streams
  int32_t last_added = start - 1;
  Ran2 last_gen;
  std::unique_ptr<GaussianTable> gaussians;
  const auto measured = [&] {
    RunMeasures m{clock.wall_seconds(), clock.cpu_seconds(), trials_before + trials_run,
                  single ? last_gen.draws : deviates, gaussians != nullptr,
                  MathLibraryCheck{rec.math_matches_reference, rec.glibc}};
    m.log_exp_lanes = tab.log_exp_lanes;
    m.log_exp_lanes_match_library = check_log_exp_lanes();
    if (cfg.until) m.goal_max_trials = cfg.model.run.trials;
    if (resume) {
      m.wall_seconds += resume->wall_seconds;
      m.cpu_seconds += resume->cpu_seconds;
      if (!single) m.deviates += resume->deviates;
      m.resumes = rec.checkpoint->resumes;
    }
    return m;
  };
  // From here on a termination signal waits for the keeper, which writes
  // the state after the last trial added and then lets the signal act.
  std::optional<CheckpointKeeper> keeper;
  if (!out.checkpoint.empty()) {
    keeper.emplace(
        results, out.checkpoint, out.checkpoint_every,
        [&]() -> const RunRecord& {
          bring_up_to_date(rec, last_added, acc, single ? &last_gen : nullptr, measured());
          return rec;
        },
        out.program);
    if (!out.resume_command.empty()) keeper->set_resume_command(out.resume_command);
  }

  init_run(cfg, tab, acc, g);
  if (resume) take_up(*resume, acc, g, tab.analyze2.ntrial);
  last_gen = g;
  // Built after init_run, inside the run's wall and CPU time; on as many
  // threads as the trials may use.
  gaussians = gaussian_table_for(cfg, tab);

  if (keeper) keeper->check_signal();  // one that came while the run was set up

  // A precision goal is checked after each trial added in order; a resumed
  // run whose checkpoint lies at a check that met it runs no more trials.
  RunStop stop;
  const bool done_before = cfg.until && resume && stops_after(*cfg.until, start - 1, acc.fate_count);
  const TrialDrawsCallback watch = [&](int32_t trial, const TrialState& tr, uint64_t draws) {
    ++trials_run;
    last_added = trial;
    if (rec.trial_log) append_trial_log_row(*rec.trial_log, trial, tr, draws);
    if (keep_counts) rec.add_trial(tr);
    if (cfg.until && stops_after(*cfg.until, trial, acc.fate_count)) stop.request();
    if (out.on_trial) out.on_trial(trial, tr, draws);
    if (keeper) keeper->trial_added();
  };
  WaitingCallback waiting;
  if (keeper) waiting = [&keeper] { keeper->check_signal(); };
  // A checkpoint written between two trials holds the generator after the
  // last one (single stream) or the deviates drawn so far (per trial).
  const EngineTrialCallback shown = [&](int32_t trial, const TrialState& tr, uint64_t draws, const Ran2* gen) {
    if (gen != nullptr) {
      last_gen = *gen;
    } else {
      deviates += draws;
    }
    watch(trial, tr, draws);
  };
  if (!done_before) run_trials_of(cfg, tab, acc, g, start, shown, waiting, cfg.until ? &stop : nullptr);
  const RunMeasures measures = measured();
  if (out.after_trials) out.after_trials();
  // Once the results are staged a signal acts at once again, as in a run
  // without a checkpoint: removing what was staged, touching no result.
  const std::function<void()> before_commit = [&keeper] {
    if (keeper) keeper->stop_deferring();
  };
  int status = 0;
  if (cfg.until && last_added < last_trial(cfg)) {
    // Stopped at the goal: the results of the run of that many trials.
    RunConfig stopped = cfg;
    RunTables stopped_tab;
    Accumulators stopped_acc;
    restate_as_run_of(last_added, rec, acc, stopped, stopped_tab, stopped_acc);
    status = write_run(results, stopped, out, stopped_tab, stopped_acc, rec, measures, before_commit);
  } else {
    status = write_run(results, cfg, out, tab, acc, rec, measures, before_commit);
  }
  if (status != 0) return status;
  if (keeper) keeper->remove();
  return 0;
}

int write_run(ResultFiles& results, const RunConfig& cfg, const OutputOptions& out, const RunTables& tab,
              const Accumulators& acc, const RunRecord& rec, const RunMeasures& measures,
              const std::function<void()>& before_commit) {
  std::string log = out.trial_log.empty() ? "" : trial_log_header() + *rec.trial_log;
  if (!out.partial.empty()) {
    // A part of a run: its counts, and its trial log rows when asked for,
    // for radsim merge; no report and no distance files.
    RunRecord partial = rec;
    partial.kind = "partial";
    partial.checkpoint.reset();
    partial.run = definition_of(cfg);
    partial.distance_files = cfg.model.output.distance_files;
    partial.first = cfg.first_trial;
    partial.last = last_trial(cfg);
    partial.take_counts(acc);
    partial.wall_seconds = measures.wall_seconds;
    partial.cpu_seconds = measures.cpu_seconds;
    partial.deviates = measures.deviates;
    if (report_error(results.stage(out.partial, encode_run_record(partial)))) return 1;
    if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
    if (before_commit) before_commit();
    return report_error(results.commit()) ? 1 : 0;
  }
  return write_results(results, cfg, out, tab, acc, std::move(log), run_summary_json(cfg, measures, tab, acc),
                       before_commit);
}

}  // namespace radsim
