#include "cli/sweep_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>

#include "analyze_chem/sout_table.hpp"
#include "cli/checkpoint_options.hpp"
#include "cli/path_conflicts.hpp"
#include "cli/plot_script.hpp"
#include "cli/run_extras.hpp"
#include "cli/stop_message.hpp"
#include "cli/validators.hpp"
#include "engines/start_threads.hpp"
#include "run_flow/checkpoint.hpp"
#include "records/whole_file.hpp"
#include "run_records/run_summary.hpp"
#include "studies/sweep.hpp"
#include "studies/sweep_size.hpp"

namespace radsim::cli {

namespace {

int sweep_usage_error(const std::string& message) { return usage_error("radsim", "sweep: " + message); }

// The progress line of each point, labelled with its place in the sweep
// and its values.
SweepHooks hooks_for(const RunExtras& extras, const SweepPlan& plan) {
  SweepHooks h;
  h.before_point = [extras, axes = plan.axes](const SweepPoint& p, std::size_t index, std::size_t count,
                                               OutputOptions& out, const RunRecord* resume) {
    std::string label = "radsim sweep " + std::to_string(index + 1) + "/" + std::to_string(count);
    for (std::size_t a = 0; a < axes.size(); ++a) label += " " + axes[a].key + "=" + axes[a].values[p.at[a]];
    if (resume) {
      const int64_t before = static_cast<int64_t>(resume->last) - resume->first + 1;
      apply_progress(extras, label + " (resumed)", p.cfg.model.run.trials - before, out, p.cfg.until, before,
                     OutcomeCounts::saved_counts(resume->counts));
    } else {
      apply_progress(extras, label, p.cfg.model.run.trials, out, p.cfg.until);
    }
  };
  return h;
}

// The picture of the outcome fractions against the swept key, from the
// results in sweep.json.
int draw_sweep_pictures(const SweepPlan& plan, const std::string& dir) {
  std::vector<SweepPoint> points;
  if (report_error(sweep_points(plan, points))) return 1;
  std::string text;
  if (report_error(read_whole_file(sweep_plan_path(dir), text))) return 1;
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
  nlohmann::ordered_json data;
  data["title"] = "radsim sweep of " + (plan.base.model.chemistry ? std::string("a chemistry") : plan.base.model.base) +
                  ", seed " + std::to_string(plan.base.model.run.seed);
  data["key"] = plan.axes[0].key;
  data["values"] = plan.axes[0].values;
  data["numeric"] = plan.axes[0].numeric;
  data["log"] = plan.axes[0].log;
  data["key2"] = plan.axes.size() > 1 ? nlohmann::ordered_json(plan.axes[1].key) : nlohmann::ordered_json(nullptr);
  data["values2"] = plan.axes.size() > 1 ? nlohmann::ordered_json(plan.axes[1].values) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json ps = nlohmann::ordered_json::array();
  const bool chemistry = j.at("points").at(0).contains("species_counts");
  for (std::size_t k = 0; k < points.size() && chemistry; ++k) {
    // A chemistry: every species' mean count at the last report time.
    const nlohmann::ordered_json& counts = j.at("points").at(k).at("species_counts");
    nlohmann::ordered_json means = nlohmann::ordered_json::array(), errors = nlohmann::ordered_json::array();
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& [name, value] : counts.items()) {
      if (name == "times_ps") continue;
      names.push_back(name);
      means.push_back(value.at("mean").back());
      errors.push_back(value.at("standard_error").back());
    }
    data["species"] = names;
    data["time_ps"] = counts.at("times_ps").back();
    ps.push_back({{"at", points[k].at}, {"trials", j.at("points").at(k).at("trials_run")}, {"means", means},
                  {"errors", errors}});
  }
  for (std::size_t k = 0; k < points.size() && !chemistry; ++k) {
    const nlohmann::ordered_json& r = j.at("points").at(k);
    nlohmann::ordered_json fractions = nlohmann::ordered_json::array(), intervals = nlohmann::ordered_json::array();
    for (const Outcome& o : kOutcomeLine) {
      fractions.push_back(r.at("outcome_fractions").at(o.name));
      intervals.push_back(r.at("outcome_intervals_95").at(o.name));
    }
    ps.push_back({{"at", points[k].at}, {"trials", r.at("trials_run")}, {"fractions", fractions},
                  {"intervals", intervals}});
  }
  data["points"] = std::move(ps);
  const std::string plots = in_dir(dir, "plots");
  std::error_code ec;
  std::filesystem::create_directories(plots, ec);
  if (report_error(ec ? "radsim sweep: " + plots + ": " + ec.message() : "")) return 1;
  return run_plot_script("radsim sweep", {"--out=" + plots, "--format=" + plan.pictures, "--sweep"},
                         data.dump() + "\n", "; radsim sweep --resume " + dir + " draws the pictures");
}

// A point that could not start its threads leaves the sweep as a stop
// does: it goes on from there with fewer threads.
std::string fewer_threads_hint(const std::string& dir) {
  return "; radsim sweep --resume " + dir + " --threads N goes on with the sweep";
}

// What a stop between the points says (a point that runs says it itself,
// with its checkpoint).
std::string resume_line(const std::string& dir) {
  return "radsim sweep: stopped by {signal}; radsim sweep --resume " + dir + " goes on with the sweep";
}

int finish(int status, const SweepPlan& plan, const std::string& dir) {
  if (status != 0 || plan.pictures == "none") return status;
  return draw_sweep_pictures(plan, dir);
}

}  // namespace

CLI::App* add_sweep_command(CLI::App& app, SweepCommand& c) {
  CLI::App* sweep = app.add_subcommand(
      "sweep",
      "Run one model at every value of a key (--vary KEY=V1,V2,... or KEY=START:STOP:COUNT\n"
      "[:log]), or at every pair of values of two keys, one point after another on all\n"
      "cores, every point in the per-trial streams with the same seed (common random\n"
      "numbers: the points differ by the model, not by the luck of their trials). Writes\n"
      "DIR/points/001/... (each point's report.txt, summary.json and distance files, those\n"
      "of radsim run with the same options and --set KEY=VALUE), DIR/sweep.csv,\n"
      "DIR/sweep.json and DIR/plots/outcome_fractions.png. A sweep stopped by SIGINT,\n"
      "SIGTERM or SIGHUP goes on with radsim sweep --resume DIR (docs/STUDIES.md).");
  c.app = sweep;
  add_run_definition_options(*sweep, c.run);
  sweep->add_option("--vary", c.vary,
                    "a key of the model and its values: KEY=V1,V2,... (each as --set KEY=V reads\n"
                    "it) or KEY=START:STOP:COUNT, COUNT values (2 to 100000) from START to STOP\n"
                    "evenly spaced (:log, evenly in the logarithm); once or twice (every pair of\n"
                    "values)")
      ->type_name("KEY=VALUES")
      ->expected(1)
      ->take_all();
  sweep->add_option("--out", c.out, "directory of the sweep (created if missing)")->type_name("DIR");
  sweep->add_option("--format", c.format, "the pictures: png (default), svg or none")
      ->check(CLI::IsMember({"png", "svg", "none"}).description(""))
      ->type_name("png|svg|none");
  add_checkpoint_every_option(*sweep, c.checkpoint_every,
                              "seconds between two checkpoints of the running point at most (default 600)");
  sweep->add_flag("--allow-large", c.allow_large,
                  "run a sweep of more than 10000 points or of more than 10 GB of files, which is\n"
                  "refused without it (the line a sweep starts with says how large it is)");
  sweep->add_option("--resume", c.resume,
                    "go on with the stopped sweep in DIR: its finished points are kept, the one\n"
                    "that was running goes on from its checkpoint; only --threads, --progress,\n"
                    "--no-progress and --checkpoint-every may be given with it")
      ->type_name("DIR");
  return sweep;
}

int run_sweep_command(SweepCommand& c) {
  CLI::App* app = c.app;
  if (!c.resume.empty()) {
    for (const CLI::Option* opt : app->get_options()) {
      const std::string name = opt->get_name();
      if (opt->count() == 0 || name == "--resume" || name == "--threads" || name == "--progress" ||
          name == "--no-progress" || name == "--checkpoint-every") {
        continue;
      }
      return sweep_usage_error("--resume DIR goes on with the sweep as it was begun: " + name +
                               " cannot be given with it (only --threads, --progress, --no-progress, "
                               "--checkpoint-every)");
    }
    SweepPlan plan;
    if (const std::string e = read_sweep_plan(c.resume, c.run.engine.threads, plan); !e.empty()) {
      std::fprintf(stderr, "radsim: %s\n", e.c_str());
      return 1;
    }
    plan.checkpoint_every = c.checkpoint_every.value_or(kDefaultCheckpointSeconds);
    const StopMessage stop_message(resume_line(c.resume));
    return reporting_thread_failures(
        "radsim", [&] { return finish(resume_sweep(plan, c.resume, hooks_for(c.run.extras, plan)), plan, c.resume); },
        fewer_threads_hint(c.resume));
  }

  if (c.out.empty()) return sweep_usage_error("--out DIR is missing: the directory of the sweep");
  if (c.vary.empty()) return sweep_usage_error("--vary KEY=VALUES is missing: the key the sweep varies");
  if (c.vary.size() > 2) return sweep_usage_error("--vary: a sweep varies one key or two");
  c.run.per_trial_streams = true;
  c.run.base_of_points = true;
  RunPlan rp;
  const RunProblem problem = configure_run(c.run, read_sout_file, rp, "radsim", true);
  if (problem.status == kUsageError) return usage_error("radsim", problem.message);
  if (report_error(problem.message)) return problem.status;

  std::vector<PathUse> paths = {into("--out", c.out), writes("the sweep's plan", sweep_plan_path(c.out)),
                                writes("the sweep's table", sweep_csv_path(c.out)),
                                fills("the sweep's points", in_dir(c.out, "points")),
                                fills("the sweep's pictures", in_dir(c.out, "plots")), reads("--model", c.run.model.file)};
  if (rp.cfg.model.start.distance_mode == 4) {
    paths.push_back(reads(app->count("--input") > 0 ? "--input" : "start.table_file", rp.cfg.model.start.table_file));
  }
  if (const std::string e = path_conflict(paths); !e.empty()) return sweep_usage_error(e);

  SweepPlan plan;
  plan.base = rp.cfg;
  const std::vector<Assignment> assignments = model_assignments(*app);
  for (const std::string& v : c.vary) {
    SweepAxis axis;
    if (const std::string e = parse_vary(v, axis); !e.empty()) return sweep_usage_error("--vary: " + e);
    for (const Assignment& a : assignments) {
      if (a.key == axis.key) {
        return sweep_usage_error("--vary " + axis.key + ": " + a.option + " sets it too; the sweep sets it at "
                                 "every point");
      }
    }
    plan.axes.push_back(std::move(axis));
  }
  plan.checkpoint_every = c.checkpoint_every.value_or(kDefaultCheckpointSeconds);
  plan.pictures = c.format;
  const uint64_t count = sweep_point_count(plan);
  if (count > kMostSweepPoints) {
    return sweep_usage_error("--vary: more than " + std::to_string(kMostSweepPoints) + " points, which no sweep runs");
  }
  if (count > kLargeSweepPoints && !c.allow_large) {
    return sweep_usage_error("--vary: " + std::to_string(count) + " points, more than " +
                             std::to_string(kLargeSweepPoints) + ": give --allow-large to run a sweep that large");
  }
  std::vector<SweepPoint> points;
  if (const std::string e = sweep_points(plan, points); !e.empty()) return sweep_usage_error(e);
  uint64_t bytes = 0;
  for (const SweepPoint& p : points) bytes += point_bytes(p.cfg);
  if (bytes > kLargeSweepBytes && !c.allow_large) {
    return sweep_usage_error("the sweep would write about " + size_text(bytes) + " into " + c.out + ", more than " +
                             size_text(kLargeSweepBytes) + " (" + size_text(bytes / points.size()) +
                             " a point): --distance-files no leaves out the distance files, --allow-large runs it");
  }
  std::fprintf(stderr, "%s\n", sweep_plan_line(points, c.out).c_str());
  // Said once the plan is written, before the first point.
  std::optional<StopMessage> stop_message;
  SweepHooks hooks = hooks_for(c.run.extras, plan);
  hooks.before_point = [&stop_message, &c, each = hooks.before_point](const SweepPoint& p, std::size_t index,
                                                                       std::size_t count, OutputOptions& out,
                                                                       const RunRecord* resume) {
    if (!stop_message) stop_message.emplace(resume_line(c.out));
    each(p, index, count, out, resume);
  };
  return reporting_thread_failures(
      "radsim", [&] { return finish(run_sweep(plan, c.out, hooks), plan, c.out); },
      fewer_threads_hint(c.out));
}

}  // namespace radsim::cli
