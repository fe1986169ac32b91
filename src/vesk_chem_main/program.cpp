#include "vesk_chem_main/program.hpp"

#include <cstdio>
#include <string>

#include "analyze_chem/output.hpp"
#include "records/survival.hpp"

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
  RunTables tab;
  Accumulators acc;
  Ran2 g;
  init_run(cfg, tab, acc, g);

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
  run_trials(tab, acc, g, on_trial);
  finish_accumulators(acc, tab.analyze2.ntrial);

  if (cfg.variant.distance_files) {
    if (report_error(write_text_file(in_dir(out.output_dir, FNAME1), distance_file(tab, acc, 2))))
      return 1;
    if (report_error(write_text_file(in_dir(out.output_dir, FNAME2), distance_file(tab, acc, 3))))
      return 1;
  }
  if (!out.trial_log.empty() && report_error(write_text_file(out.trial_log, log))) return 1;

  const std::string report = survival_report(tab, acc);
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
      std::fflush(stdout) != 0) {
    std::perror("standard output");
    return 1;
  }
  return 0;
}

}  // namespace radsim
