#include "cli/merge_command.hpp"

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
  return merge_partials(m.options);
}

}  // namespace radsim::cli
