// radsim: the simulation engine with sizes a user or a test chooses.
//
//   radsim run far|mid|near [--trials N] [--steps N] [--report-every N]
//                           [--dist-mode M] [--input FILE] [--output-dir DIR]
//                           [--trial-log FILE] [--threads N]
//                           [--site-offset NM] [--scavenging-rate PER_SECOND|none]
//                           [--distance-files yes|no] [--summary FILE]
//                           [--progress | --no-progress] [--gaussian-table auto|yes|no]
//                           [--streams single|per-trial] [--seed S]
//                           [--trial-range A:B --partial FILE]
//                           [--checkpoint FILE [--checkpoint-every SECONDS]]
//   radsim run --resume FILE [--threads N] [--progress | --no-progress]
//                            [--checkpoint-every SECONDS]
//   radsim merge FILE... [--output-dir DIR] [--distance-files yes|no] [--summary FILE]
//                        [--trial-log FILE]
//   radsim plot REPORT [--distances DIR] [--out DIR] [--format png|svg]
//               [--trials N | --summary FILE]
//   radsim check-math
//   radsim --version
//
// Without options a run writes byte for byte what the matching deliverable
// writes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <limits>
#include <string>

#include "analyze_chem/sout_table.hpp"
#include "cli/checkpoint_options.hpp"
#include "cli/merge_command.hpp"
#include "cli/plot_command.hpp"
#include "cli/run_extras.hpp"
#include "cli/stream_options.hpp"
#include "cli/validators.hpp"
#include "records/records.hpp"
#include "engines/checkpoint.hpp"
#include "engines/pipeline.hpp"
#include "engines/program.hpp"
#include "run_records/math_library.hpp"
#include "run_records/run_record.hpp"
#include "vesk_chem_main/version.hpp"

namespace {

constexpr int kUsageError = 2;

int usage_error(const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stderr, "radsim: %s\n", line.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Monte Carlo simulation of the hydrated electron, the OH radical and H3O+ from one\n"
      "ionisation near a DNA-like target cylinder in water: survival fractions against\n"
      "time, distance distributions at ten snapshot times and outcome fractions.",
      "radsim"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("radsim ") + radsim::kProgramVersion);

  CLI::App* run = app.add_subcommand(
      "run",
      "Run one variant (far: site 6 nm from the target axis, scavenging 3e8/s; mid: 4 nm,\n"
      "1e9/s, no distance files; near: 1.2 nm, no scavenging). Writes the survival report\n"
      "and the outcome line to standard output and, for far and near, rd12_001.out and\n"
      "rd13_001.out. Without options the run is that of the variant's own program.");
  std::string variant_name;
  run->add_option("variant", variant_name, "far, mid or near (with --resume: the checkpoint's)")
      ->check(CLI::IsMember({"far", "mid", "near"}));

  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  int32_t trials = -1, steps = -1, report_every = -1, dist_mode = -1;
  bool dist_mode_set = false;
  std::string input, output_dir, trial_log;
  run->add_option("--trials", trials, "number of trials (default: the variant's, 500000 or 50000)")
      ->check(radsim::cli::whole_number(0, kMax));
  run->add_option("--steps", steps,
                  "time steps of 0.1 ps per trial (default 1000000, at most 10000000)")
      ->check(radsim::cli::whole_number(0, radsim::kSurvCapacity,
                                        "the capacity of the survival table"));
  run->add_option("--report-every", report_every,
                  "stride in steps of the survival report (default 100)")
      ->check(radsim::cli::whole_number(1, kMax));
  run->add_option("--dist-mode", dist_mode,
                  "initial distance of the electron: 2 Gaussian-type table (default), 3\n"
                  "exponential-type table, 4 the table in Sout.dat (or --input FILE), any\n"
                  "other value a fixed 0.97 nm")
      ->check(radsim::cli::whole_number(std::numeric_limits<int32_t>::min(), kMax))
      ->each([&](const std::string&) { dist_mode_set = true; });
  run->add_option("--input", input,
                  "read the --dist-mode 4 table from this file instead of Sout.dat (needs\n"
                  "--dist-mode 4; a missing Sout.dat is created empty, a missing file is an error)");
  run->add_option("--output-dir", output_dir,
                  "directory of the two distance files (default: the working directory)");
  run->add_option("--trial-log", trial_log,
                  "write a CSV with one row per trial: trial,end_code,end_step,draws,\n"
                  "scavenged,hit_e,hit_oh");
  radsim::cli::RunExtras extras;
  radsim::cli::add_run_extras(*run, extras);
  radsim::cli::StreamOptions stream_options;
  radsim::cli::add_stream_options(*run, stream_options);
  radsim::cli::CheckpointOptions checkpoint_options;
  radsim::cli::add_checkpoint_options(*run, checkpoint_options);
  radsim::cli::PlotOptions plot_options;
  CLI::App* plot = radsim::cli::add_plot_command(app, plot_options);
  radsim::cli::MergeCommand merge_command;
  CLI::App* merge = radsim::cli::add_merge_command(app, merge_command);
  CLI::App* check_math = app.add_subcommand(
      "check-math",
      "Say in one line on standard output whether this machine's log and exp round as those\n"
      "the reference results were made with (the check every run makes at its start; a run\n"
      "prints a line on standard error only when they do not). Exit status 0 either way.");

  int32_t threads = radsim::usable_processors(), predict_from = 0;
  run->add_option("--threads", threads,
                  "threads to run the trials on (default: every processor this process may\n"
                  "use; 1: one trial after another). The results are the same for any count.")
      ->check(radsim::cli::whole_number(1, kMax));
  // For tests and measurements: the earliest step at which a trial may
  // predict its end (default 2, the first possible one). A later point makes
  // fewer predictions fail and lengthens the serial chain of the run.
  run->add_option("--predict-from", predict_from, "earliest step of a prediction")->group("");

  if (const std::string unknown = radsim::cli::unknown_command(app, argc, argv); !unknown.empty()) {
    return usage_error(unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (plot->parsed()) return radsim::cli::run_plot(plot_options);
  if (merge->parsed()) return radsim::cli::run_merge(merge_command);
  if (check_math->parsed()) {
    const radsim::MathLibraryCheck m = radsim::check_math_library();
    if (m.matches_reference) {
      std::printf("radsim: this machine's math library (glibc %s) rounds log/exp as the one the reference "
                  "results were made with; runs match them byte for byte\n",
                  m.glibc.c_str());
    } else {
      std::printf("radsim: this machine's math library (glibc %s) rounds some log/exp results differently "
                  "from the one the reference results were made with; runs here are valid runs of the same "
                  "model but will not match them byte for byte\n",
                  m.glibc.c_str());
    }
    return 0;
  }

  // A resumed run: the checkpoint's variant, initial-distance mode and
  // streams stand for the options not given again, so that the options
  // given are read as in the run that made it.
  const std::string& resume = checkpoint_options.resume;
  radsim::RunRecord resumed;
  if (!resume.empty()) {
    std::string e = radsim::read_run_record(resume, resumed);
    if (e.empty()) e = radsim::check_resumable(resumed, resume);
    if (radsim::report_error(e)) return 1;
    if (variant_name.empty()) variant_name = resumed.run.variant;
    if (!dist_mode_set) dist_mode = resumed.run.dist_mode;
    if (run->count("--streams") == 0) stream_options.streams = resumed.run.streams;
  } else if (variant_name.empty()) {
    return usage_error("run: the variant is missing: far, mid or near (or --resume FILE)");
  }

  radsim::RunConfig cfg = radsim::RunConfig::for_variant(*radsim::variant_by_name(variant_name));
  if (trials >= 0) cfg.analyze2.ntrial = trials;
  if (steps >= 0) cfg.analyze2.nstep = steps;
  if (report_every >= 1) cfg.analyze2.nout = report_every;
  if (dist_mode_set || !resume.empty()) cfg.dist_mode = dist_mode;
  if (!input.empty() && cfg.dist_mode != 4) {
    return usage_error("--input: the table is read only with --dist-mode 4");
  }
  // A resumed run has its table in the checkpoint; a file given again is
  // read to compare it.
  if (cfg.dist_mode == 4 && (resume.empty() || !input.empty())) {
    // Read once, before the first trial: the table is the same at every
    // trial, and a bad one fails before any work and any output.
    const bool default_file = input.empty();
    const std::string error =
        radsim::read_sout_file(default_file ? radsim::kSoutDefaultName : input, default_file, cfg.input_table);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }

  if (run->count("--predict-from") > 0 && predict_from < 2) {
    return usage_error("--predict-from: a trial can predict its end from step 2 on");
  }
  cfg.threads = threads;
  cfg.predict_from = predict_from;

  radsim::OutputOptions out;
  out.output_dir = output_dir;
  out.trial_log = trial_log;
  if (const std::string e = radsim::cli::apply_stream_options(stream_options, cfg, out); !e.empty()) {
    return usage_error(e);
  }
  radsim::cli::apply_run_extras(extras, cfg, out);
  out.checkpoint = checkpoint_options.checkpoint;

  if (!resume.empty()) {
    radsim::RunConfig ck_cfg;
    radsim::OutputOptions ck_out;
    radsim::run_of_checkpoint(resumed, resume, ck_cfg, ck_out);
    const auto given = [run](const std::string& name) { return run->count(name) > 0; };
    if (const std::string e = radsim::cli::resume_conflict(given, cfg, out, ck_cfg, ck_out); !e.empty()) {
      return usage_error(e);
    }
    ck_cfg.threads = threads;
    ck_cfg.predict_from = predict_from;
    if (checkpoint_options.every) ck_out.checkpoint_every = *checkpoint_options.every;
    const int64_t left = static_cast<int64_t>(radsim::last_trial(ck_cfg)) - resumed.last;
    radsim::cli::apply_progress(extras, "radsim run " + std::string(ck_cfg.variant.name) + " (resumed)", left,
                                ck_out);
    return radsim::run_program(ck_cfg, ck_out, &resumed);
  }
  if (checkpoint_options.every && out.checkpoint.empty()) {
    return usage_error("--checkpoint-every needs --checkpoint FILE");
  }
  out.checkpoint_every = checkpoint_options.every.value_or(radsim::kDefaultCheckpointSeconds);
  return radsim::run_program(cfg, out);
}
