#include "cli/run_command.hpp"

#include <cstdio>
#include <limits>

#include "analyze_chem/sout_table.hpp"
#include "cli/run_paths.hpp"
#include "cli/validators.hpp"
#include "run_flow/checkpoint.hpp"
#include "engines/per_trial.hpp"
#include "many_particle/start_events.hpp"
#include "three_particle/pipeline.hpp"
#include "model/model_checks.hpp"
#include "model/model_keys.hpp"
#include "model/run_file.hpp"
#include "model/shipped_chemistry.hpp"
#include "records/records.hpp"
#include "engines/run_config.hpp"
#include "trial_models/registry.hpp"

namespace radsim::cli {

int usage_error(const std::string& program, const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
  return kUsageError;
}

namespace {

// The options of both radsim run and radsim sweep; with_files: those of
// radsim run's result files, parts and checkpoints too.
void add_options(CLI::App& run, RunCommand& c, bool with_files) {
  c.app = &run;
  run.add_option("variant", c.variant_name,
                 with_files ? "far, mid or near (with --model: the run file's base; with --resume: the\n"
                              "checkpoint's), or water: the chemistry of water radiolysis radsim ships\n"
                              "(chemistry/water.toml, docs/WATER.md)"
                            : "far, mid or near (with --model: the run file's base), or water: the shipped\n"
                              "chemistry of water radiolysis")
      ->check(CLI::IsMember({"far", "mid", "near", "water"}));

  // The options that set a key are read by the key (model_options.hpp),
  // their values checked by it when they are parsed.
  run.add_option("--trials", c.trials, "number of trials (default: the variant's, 500000 or 50000)")
      ->type_name("N")
      ->check(key_value("run.trials"));
  run.add_option("--steps", c.steps, "time steps of 0.1 ps per trial (default 1000000, at most 10000000)")
      ->type_name("N")
      ->check(key_value("run.steps"));
  run.add_option("--report-every", c.report_every, "stride in steps of the survival report (default 100)")
      ->type_name("N")
      ->check(key_value("run.report_every"));
  run.add_option("--dist-mode", c.dist_mode,
                 "initial distance of the electron: 2 Gaussian-type table (default), 3\n"
                 "exponential-type table, 4 the table in Sout.dat (or --input FILE), any\n"
                 "other whole number the fixed radius start.fixed_radius_nm, 0.97 nm unless\n"
                 "set (kept as mode 1); the same as --set start.distance_mode=M")
      ->type_name("M")
      ->check(key_value("start.distance_mode"));
  run.add_option("--input", c.input,
                 "read the --dist-mode 4 table from this file instead of Sout.dat (needs\n"
                 "--dist-mode 4; a missing Sout.dat is created empty, a missing file is an error)");
  if (with_files) {
    run.add_option("--output-dir", c.output_dir,
                   "directory of the two distance files (default: the working directory)");
    run.add_option("--trial-log", c.trial_log,
                   "write a CSV with one row per trial: trial,end_code,end_step,draws,\n"
                   "scavenged,hit_e,hit_oh");
  }
  add_model_options(run, c.model);
  add_run_extras(run, c.extras, with_files);
  add_stream_options(run, c.streams, with_files);
  add_precision_options(run, c.precision);
  if (with_files) add_checkpoint_options(run, c.checkpoint);

  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  c.engine.threads = usable_processors();
  add_whole_option(run, "--threads", c.engine.threads,
                   "threads to run the trials on (default: every processor this process may\n"
                   "use; 1: one trial after another; never more than the trials to run). The\n"
                   "results are the same for any count.",
                   1, kMax);
  // For tests and measurements: the earliest step at which a trial may
  // predict its end (default 2, the first possible one). A later point makes
  // fewer predictions fail and lengthens the serial chain of the run.
  add_whole_option(run, "--predict-from", c.engine.predict_from, "earliest step of a prediction",
                   std::numeric_limits<int32_t>::min(), kMax)
      ->group("");
  add_whole_option(run, "--trials-per-thread", c.engine.trials_per_thread,
                   "per-trial streams: trials each thread keeps in flight and advances a step\n"
                   "at a time in turn (default " + std::to_string(kDefaultTrialsPerThread) +
                       "). The results are the same for any count.",
                   1, 64);
  // For measurements: how many steps before a Brownian step the entries of
  // its deviates in the table are prefetched (default 4).
  add_whole_option(run, "--prefetch-steps", c.engine.prefetch_steps, "steps ahead of a table read", 1, 7)->group("");
  // For tests: particle 2 moves on even once nothing reads its position
  // (scavenged, after the last snapshot), as it did before that was skipped.
  run.add_flag("--move-idle-particles", c.engine.move_idle_particles, "move particle 2 where nothing reads it")->group("");
  // For tests: the trial model that runs the model (free-decay, the test
  // engine of the trial-model seam; per-trial streams only).
  run.add_option("--trial-model", c.trial_model, "the trial model that runs the model")->group("");
}

}  // namespace

CLI::App* add_run_command(CLI::App& app, RunCommand& c) {
  CLI::App* run = app.add_subcommand(
      "run",
      "Run one variant (far: site 6 nm from the target axis, scavenging 3e8/s; mid: 4 nm,\n"
      "1e9/s, no distance files; near: 1.2 nm, no scavenging). Writes the survival report\n"
      "and the outcome line to standard output and, for far and near, rd12_001.out and\n"
      "rd13_001.out. Without options the run is that of the variant's own program.");
  add_options(*run, c, true);
  return run;
}

void add_run_definition_options(CLI::App& sub, RunCommand& c) {
  add_options(sub, c, false);
  c.report_on_stdout = false;
}

RunProblem configure_run(RunCommand& c, const TableReader& read_table, RunPlan& plan, const std::string& program,
                         bool no_progress, const RecordReader& read_record) {
  CLI::App* run = c.app;
  const auto given = [run](const std::string& name) { return run->count(name) > 0; };
  const std::vector<Assignment> assignments = model_assignments(*run);

  // The model: a resumed run starts from its checkpoint's, so that the
  // options given again are read as in the run that made it; otherwise
  // the variant's, or the run file's; then the assignments in order.
  const std::string& resume = c.checkpoint.resume;
  RunRecord resumed;
  Model model;
  if (!resume.empty()) {
    std::string e = read_record(resume, resumed);
    if (e.empty()) e = check_resumable(resumed, resume);
    if (!e.empty()) return {1, e};
    model = resumed.run.model;
    model.output.distance_files = resumed.distance_files;
  }
  // A shipped chemistry is read as its run file would be with --model.
  const bool shipped = is_shipped_chemistry(c.variant_name);
  if (shipped && (!c.model.file.empty() || !resume.empty())) {
    return {kUsageError, c.variant_name + " is a shipped chemistry, a run file of its own: give it, --model FILE or "
                         "--resume FILE, one of them (radsim model show " + c.variant_name + " > FILE starts a file from it)"};
  }
  if (shipped) {
    if (std::string e = read_shipped_chemistry(c.variant_name, model); !e.empty()) return {kUsageError, e};
  } else if (!c.model.file.empty()) {
    Model from_file;
    if (std::string e = read_run_file(c.model.file, from_file); !e.empty()) return {kUsageError, e};
    if (!c.variant_name.empty() && c.variant_name != from_file.base) {
      return {kUsageError, "--model: " + c.model.file + " is a run file of " + from_file.base + ", not of " +
                               c.variant_name + " (leave the variant out, or change base in the file)"};
    }
    model = from_file;
  } else if (resume.empty()) {
    if (c.variant_name.empty()) {
      return {kUsageError, "run: the variant is missing: far, mid or near (or --model FILE, or --resume FILE)"};
    }
    model = Model::for_variant(*variant_by_name(c.variant_name));
  }
  if (c.per_trial_streams && resume.empty()) model.run.streams = Streams::per_trial;
  if (std::string e = apply_assignments(assignments, model); !e.empty()) return {kUsageError, e};
  // The model as it will run, whatever its sources: the variant or the
  // checkpoint, the run file, the options and --set in their order.
  if (!c.base_of_points) {
    if (std::string e = check_model(model); !e.empty()) return {kUsageError, e};
    // What only the pre-chemical stage can tell of a chemistry's events.
    if (model.chemistry) {
      if (std::string e = mp::event_start_problem(*model.chemistry); !e.empty()) return {kUsageError, e};
    }
  }
  if (!c.variant_name.empty() && !shipped) model.base = c.variant_name;  // on --resume compared below

  RunConfig cfg;
  cfg.model = model;
  if (!c.input.empty() && cfg.model.start.distance_mode != 4) {
    return {kUsageError, "--input: the table is read only with --dist-mode 4"};
  }
  // A resumed run has its table in the checkpoint; a file given again is
  // read to compare it.
  const bool reads_table = cfg.model.start.distance_mode == 4 && (resume.empty() || given("--input"));
  const RunInputs inputs{c.model.file, reads_table ? (given("--input") ? "--input" : "start.table_file") : "",
                         resume};
  if (resume.empty()) {
    // Before the table is read: a missing default table is created.
    OutputOptions named;
    named.output_dir = c.output_dir;
    named.trial_log = c.trial_log;
    named.summary = c.extras.summary;
    named.partial = c.streams.partial;
    named.checkpoint = c.checkpoint.checkpoint;
    const std::string e = path_conflict(run_path_uses(cfg.model, named, inputs, c.report_on_stdout));
    if (!e.empty()) return {kUsageError, e};
  }
  if (reads_table) {
    // Read once, before the first trial: the table is the same at every
    // trial, and a bad one fails before any work and any output. The
    // default file of the programs is created empty when it is missing.
    const std::string& path = cfg.model.start.table_file;
    const bool default_file = !given("--input") && path == kSoutDefaultName;
    const std::string error = read_table(path, default_file, cfg.input_table);
    if (!error.empty()) return {1, error};
  }

  if (given("--predict-from") && c.engine.predict_from < 2) {
    return {kUsageError, "--predict-from: a trial can predict its end from step 2 on"};
  }
  cfg.engine = c.engine;

  OutputOptions out;
  out.output_dir = c.output_dir;
  out.trial_log = c.trial_log;
  if (const std::string e = apply_stream_options(c.streams, cfg, out); !e.empty()) return {kUsageError, e};
  if (const std::string e = apply_precision_options(c.precision, cfg); !e.empty()) return {kUsageError, e};
  cfg.trial_model = c.trial_model;
  if (const std::string e = trial_model_problem(cfg); !e.empty()) {
    return {kUsageError, c.trial_model.empty() ? "run: " + e : "--trial-model: " + e};
  }
  RunExtras extras = c.extras;
  if (no_progress) extras.no_progress = true;
  apply_run_extras(extras, cfg, out, program);
  if (!out.partial.empty() && !out.summary.empty()) {
    // The fractions and their errors are those of the whole run, which no
    // part of it knows; the summary comes from merging the partials.
    return {kUsageError, "--summary needs the whole run: give it to radsim merge of the partials"};
  }
  out.checkpoint = c.checkpoint.checkpoint;

  if (!resume.empty()) {
    RunConfig ck_cfg;
    OutputOptions ck_out;
    run_of_checkpoint(resumed, resume, ck_cfg, ck_out);
    if (const std::string e = resume_conflict(given, cfg, out, ck_cfg, ck_out); !e.empty()) {
      return {kUsageError, e};
    }
    // A run file or --set given again must be of the checkpoint's model.
    if (std::string e = first_model_difference(ck_cfg.model, cfg.model, resume, "the model given"); !e.empty()) {
      return {1, program + ": " + resume + " is a checkpoint of another model: " + e};
    }
    if (const std::string e = path_conflict(run_path_uses(ck_cfg.model, ck_out, inputs, c.report_on_stdout));
        !e.empty()) {
      return {kUsageError, e};
    }
    ck_cfg.engine = cfg.engine;  // how this process runs it, as the options say now
    if (c.checkpoint.every) ck_out.checkpoint_every = *c.checkpoint.every;
    const int64_t left = static_cast<int64_t>(last_trial(ck_cfg)) - resumed.last;
    apply_progress(extras, program + " run " + (ck_cfg.model.chemistry ? std::string("chemistry") : ck_cfg.model.base) +
                               " (resumed)",
                   left, ck_out, ck_cfg.until,
                   static_cast<int64_t>(resumed.last) - resumed.first + 1, OutcomeCounts::saved_counts(resumed.counts));
    ck_out.program = program;
    plan.cfg = ck_cfg;
    plan.out = ck_out;
    plan.resume = std::move(resumed);
    return {};
  }
  if (c.checkpoint.every && out.checkpoint.empty()) {
    return {kUsageError, "--checkpoint-every needs --checkpoint FILE"};
  }
  out.checkpoint_every = c.checkpoint.every.value_or(kDefaultCheckpointSeconds);
  out.program = program;
  plan.cfg = cfg;
  plan.out = out;
  plan.resume.reset();
  return {};
}

}  // namespace radsim::cli
