#include "cli/merge_command.hpp"

#include "cli/run_command.hpp"
#include "cli/run_paths.hpp"
#include "run_records/run_record.hpp"

namespace radsim::cli {

CLI::App* add_merge_command(CLI::App& app, MergeCommand& m) {
  CLI::App* merge = app.add_subcommand(
      "merge",
      "Form the results of a per-trial run from partial runs of its trials (radsim run ...\n"
      "--streams per-trial --trial-range A:B --partial FILE): the survival report and\n"
      "outcome line on standard output and the distance files, byte for byte what one\n"
      "radsim run of all trials writes. The partials must be of one run and hold each of\n"
      "its trials exactly once.");
  merge->add_option("FILE", m.options.files, "the partial runs, in any order")->required()->type_name("FILE...");
  merge->add_option("--output-dir", m.options.out.output_dir,
                    "directory of the two distance files (default: the working directory)")
      ->type_name("DIR");
  merge->add_option("--distance-files", m.distance_files,
                    "write rd12_001.out and rd13_001.out: yes or no (default: as the run would)")
      ->type_name("yes|no")
      ->check(CLI::IsMember({"yes", "no"}).description(""));
  merge->add_option("--summary", m.options.out.summary, "write a JSON summary of the merged run to FILE")
      ->type_name("FILE");
  merge->add_option("--trial-log", m.options.out.trial_log,
                    "write the trial log of all trials (every partial must have been made with\n"
                    "--trial-log)")
      ->type_name("FILE");
  return merge;
}

int run_merge(MergeCommand& m) {
  if (!m.distance_files.empty()) m.options.distance_files = m.distance_files == "yes";
  // The distance files are written when the run wrote them, unless told
  // otherwise; a partial that cannot be read is the merge's to report.
  bool distance_files = m.options.distance_files.value_or(false);
  if (!m.options.distance_files && !m.options.files.empty()) {
    RunRecord first;
    distance_files = read_run_record(m.options.files.front(), first).empty() && first.distance_files;
  }
  Model files;
  files.output.distance_files = distance_files;
  std::vector<PathUse> uses = run_path_uses(files, m.options.out, {}, true);
  for (const std::string& f : m.options.files) uses.push_back(reads("the partial", f));
  if (const std::string e = path_conflict(uses); !e.empty()) return usage_error("radsim", "merge: " + e);
  return merge_partials(m.options);
}

}  // namespace radsim::cli
