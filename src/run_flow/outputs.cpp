#include "run_flow/outputs.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "analyze_chem/output.hpp"
#include "run_records/run_record.hpp"
#include "run_records/run_summary.hpp"
#include "engines/run_config.hpp"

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

// A row is written by the thread that adds the trials, once a trial: the
// decimal digits of to_chars (those of printf's %d and %llu) rather than a
// format string parsed for each row.
void append_trial_log_row(std::string& log, int32_t trial, const TrialState& tr, uint64_t draws) {
  char row[96];  // seven fields and their separators: 93 characters at most
  char* at = row;
  const auto field = [&](auto v, char after) {
    at = std::to_chars(at, row + sizeof row - 1, v).ptr;
    *at++ = after;
  };
  field(trial, ',');
  field(tr.iend, ',');
  field(tr.record.end_step, ',');
  field(draws, ',');
  field(tr.analyze7.scav_oh, ',');
  field(tr.analyze7.hit_e, ',');
  field(tr.analyze7.hit_oh, '\n');
  log.append(row, static_cast<std::size_t>(at - row));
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
    partial.taken = measures.taken;
    if (report_error(results.stage(out.partial, encode_run_record(partial)))) return 1;
    if (!out.trial_log.empty() && report_error(results.stage(out.trial_log, std::move(log)))) return 1;
    if (before_commit) before_commit();
    return report_error(results.commit()) ? 1 : 0;
  }
  return write_results(results, cfg, out, tab, acc, std::move(log), run_summary_json(cfg, measures, tab, acc),
                       before_commit);
}

}  // namespace radsim
