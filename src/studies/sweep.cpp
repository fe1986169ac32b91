#include "studies/sweep.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "analyze_chem/result_files.hpp"
#include "analyze_chem/sout_table.hpp"
#include "run_flow/checkpoint.hpp"
#include "model/model_json.hpp"
#include "model/model_keys.hpp"
#include "records/whole_file.hpp"
#include "run_records/run_summary.hpp"
#include "records/version.hpp"
#include "engines/run_config.hpp"

namespace radsim {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kCheckpointName = "point.ck";
constexpr const char* kReportName = "report.txt";
constexpr const char* kSummaryName = "summary.json";

std::string gaussian_choice(GaussianTableUse u) {
  return u == GaussianTableUse::always ? "yes" : u == GaussianTableUse::never ? "no" : "auto";
}

std::string table_crc(const RunConfig& cfg) {
  return cfg.model.start.distance_mode == 4 ? table_checksum(cfg.input_table) : "";
}

// Prints "program: message" on standard error; the exit status 1.
int fail(const std::string& program, const std::string& message) {
  report_error(program + ": " + message);
  return 1;
}

bool non_empty_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A CSV field: quoted when it holds a comma or a quote.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// A number of a summary as the summary wrote it; null as an empty field.
std::string csv_number(const ordered_json& v) { return v.is_null() ? "" : v.dump(); }

// The sweep's results once every point is done: sweep.json (the plan with
// each point's results) and sweep.csv.
int write_results(const SweepPlan& plan, const std::vector<SweepPoint>& points, const std::string& dir,
                  const std::string& program) {
  std::vector<ordered_json> summaries;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::string path = point_dir(dir, points[k]) + "/" + kSummaryName;
    std::string text;
    if (const std::string error = read_whole_file(path, text); !error.empty()) return fail(program, error);
    try {
      summaries.push_back(ordered_json::parse(text));
      point_results_json(plan, summaries.back());  // each read once here, so that a damaged one is named
    } catch (const nlohmann::json::exception& e) {
      return fail(program, path + ": not the summary of a point (" + e.what() + ")");
    }
  }
  if (const std::string e = write_sweep_results(plan, points, summaries, dir); !e.empty()) return fail(program, e);
  return 0;
}

// Runs the points not yet done, then writes the results.
int run_points(const SweepPlan& plan, const std::vector<SweepPoint>& points, const std::string& dir,
               const SweepHooks& hooks) {
  const std::string& program = hooks.program;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const SweepPoint& p = points[k];
    const std::string pdir = point_dir(dir, p);
    std::error_code ec;
    fs::create_directories(pdir, ec);
    if (ec) return fail(program, pdir + ": " + ec.message());
    const std::string ck = pdir + "/" + kCheckpointName;
    const std::string resume_command = program + " sweep --resume " + dir;
    int status = 0;
    if (non_empty_file(ck)) {
      // The point that was running when the sweep stopped.
      RunRecord rec;
      std::string e = read_run_record(ck, rec);
      if (e.empty()) e = check_resumable(rec, ck);
      RunConfig cfg;
      OutputOptions out;
      if (e.empty()) {
        run_of_checkpoint(rec, ck, cfg, out);
        e = first_model_difference(p.cfg.model, cfg.model, "the sweep's plan", ck);
        if (e.empty() && cfg.until != p.cfg.until) e = "its precision goal is not the plan's";
        if (!e.empty()) e = ck + " is not the checkpoint of point " + p.name + ": " + e;
      }
      if (!e.empty()) return fail(program, e);
      cfg.engine = p.cfg.engine;
      out.checkpoint_every = plan.checkpoint_every;
      out.program = program;
      out.resume_command = resume_command;
      if (hooks.before_point) hooks.before_point(p, k, points.size(), out, &rec);
      status = run_program(cfg, out, &rec);
    } else if (non_empty_file(pdir + "/" + kReportName) && non_empty_file(pdir + "/" + kSummaryName)) {
      continue;  // done before the stop
    } else {
      OutputOptions out;
      out.output_dir = pdir;
      out.summary = pdir + "/" + kSummaryName;
      out.report = pdir + "/" + kReportName;
      out.checkpoint = ck;
      out.checkpoint_every = plan.checkpoint_every;
      out.program = program;
      out.resume_command = resume_command;
      if (hooks.before_point) hooks.before_point(p, k, points.size(), out, nullptr);
      status = run_program(p.cfg, out);
    }
    if (status != 0) return status;
  }
  return write_results(plan, points, dir, program);
}

}  // namespace

std::string sweep_plan_path(const std::string& dir) { return in_dir(dir, "sweep.json"); }
std::string sweep_csv_path(const std::string& dir) { return in_dir(dir, "sweep.csv"); }
std::string point_dir(const std::string& dir, const SweepPoint& p) { return in_dir(dir, "points") + "/" + p.name; }

ordered_json sweep_plan_json(const SweepPlan& plan, const std::vector<SweepPoint>& points) {
  const RunConfig& b = plan.base;
  ordered_json j;
  j["program"] = "radsim";
  j["version"] = kProgramVersion;
  j["kind"] = "sweep";
  j["variant"] = b.model.base;
  ordered_json axes = ordered_json::array();
  for (const SweepAxis& a : plan.axes) {
    axes.push_back({{"key", a.key}, {"values", a.values}, {"numeric", a.numeric}, {"log", a.log}});
  }
  j["vary"] = std::move(axes);
  j["streams"] = "per-trial";
  j["seed"] = b.model.run.seed;
  if (b.until) {
    j["until_standard_error"] = {{"standard_error", b.until->standard_error},
                                 {"check_every", b.until->check_every},
                                 {"outcomes", b.until->outcomes}};
  } else {
    j["until_standard_error"] = nullptr;
  }
  j["gaussian_table"] = gaussian_choice(b.gaussian_table);
  j["pictures"] = plan.pictures;
  j["model"] = model_json(b.model);
  j["input_table_crc32"] = table_crc(b);
  ordered_json ps = ordered_json::array();
  for (const SweepPoint& p : points) {
    ordered_json values;
    for (std::size_t a = 0; a < plan.axes.size(); ++a) values[plan.axes[a].key] = plan.axes[a].values[p.at[a]];
    ps.push_back({{"point", p.name}, {"values", std::move(values)}, {"input_table_crc32", table_crc(p.cfg)}});
  }
  j["points"] = std::move(ps);
  return j;
}

ordered_json point_results_json(const SweepPlan& plan, const ordered_json& summary) {
  ordered_json point;
  point["trials_run"] = summary.at("trials_run");
  // What the model measures: the three-particle model's fractions, or a
  // chemistry's counts of species and reactions at the report times.
  const bool chemistry = summary.contains("species_counts");
  const std::vector<const char*> keys =
      chemistry ? std::vector<const char*>{"species_counts", "g_values", "reaction_counts", "target_hits"}
                : std::vector<const char*>{"outcome_fractions", "outcome_standard_errors", "outcome_intervals_95",
                                           "survival_fractions", "survival_intervals_95"};
  for (const char* key : keys) {
    if (chemistry && !summary.contains(key)) continue;  // g-values and hits where the chemistry has them
    point[key] = summary.at(key);
  }
  if (plan.base.until) {
    const ordered_json& u = summary.at("until_standard_error");
    point["until_standard_error"] = {{"reached", u.at("reached")},
                                     {"largest_standard_error", u.at("largest_standard_error")}};
  }
  return point;
}

ordered_json sweep_results_json(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                                const std::vector<ordered_json>& summaries) {
  ordered_json j = sweep_plan_json(plan, points);
  for (std::size_t k = 0; k < points.size(); ++k) j.at("points").at(k).update(point_results_json(plan, summaries.at(k)));
  return j;
}

// A chemistry's sweep: every species' mean count and standard error at
// every report time, then the reactions'.
std::string sweep_counts_csv(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                             const std::vector<ordered_json>& summaries) {
  const ordered_json& first = summaries.front();
  std::string csv;
  for (const SweepAxis& a : plan.axes) csv += csv_field(a.key) + ",";
  csv += "trials_run";
  for (const char* table : {"species_counts", "reaction_counts"}) {
    const ordered_json& t = first.at(table);
    for (const auto& [name, value] : t.items()) {
      if (name == "times_ps") continue;
      for (const ordered_json& time : t.at("times_ps")) {
        const std::string column = name + "_" + time.dump() + "ps";
        csv += "," + csv_field(column + "_mean") + "," + csv_field(column + "_standard_error");
      }
    }
  }
  csv += "\n";
  for (std::size_t k = 0; k < points.size(); ++k) {
    const SweepPoint& p = points[k];
    const ordered_json& j = summaries.at(k);
    for (std::size_t a = 0; a < plan.axes.size(); ++a) csv += csv_field(plan.axes[a].values[p.at[a]]) + ",";
    csv += j.at("trials_run").dump();
    for (const char* table : {"species_counts", "reaction_counts"}) {
      for (const auto& [name, value] : j.at(table).items()) {
        if (name == "times_ps") continue;
        const ordered_json& mean = value.at("mean");
        const ordered_json& error = value.at("standard_error");
        for (std::size_t i = 0; i < mean.size(); ++i) {
          csv += "," + csv_number(mean.at(i)) + "," + csv_number(error.at(i));
        }
      }
    }
    csv += "\n";
  }
  return csv;
}

std::string sweep_csv(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                      const std::vector<ordered_json>& summaries) {
  if (summaries.front().contains("species_counts")) return sweep_counts_csv(plan, points, summaries);
  // The columns of the run's outcomes and species, as its summary names
  // them (the same model at every point).
  const ordered_json& first = summaries.front();
  std::vector<std::string> outcomes, species;
  for (const auto& [name, value] : first.at("outcome_fractions").items()) outcomes.push_back(name);
  for (const auto& [name, value] : first.at("survival_fractions").items()) {
    if (name != "time_ps") species.push_back(name);
  }
  std::string csv;
  for (const SweepAxis& a : plan.axes) csv += csv_field(a.key) + ",";
  csv += "trials_run";
  for (const std::string& n : outcomes) csv += "," + n + "," + n + "_low," + n + "_high";
  const ordered_json& times = first.at("survival_fractions").at("time_ps");
  for (const std::string& s : species) {
    for (const ordered_json& t : times) csv += "," + s + "_" + t.dump() + "ps";
  }
  csv += "\n";
  for (std::size_t k = 0; k < points.size(); ++k) {
    const SweepPoint& p = points[k];
    const ordered_json& j = summaries.at(k);
    for (std::size_t a = 0; a < plan.axes.size(); ++a) csv += csv_field(plan.axes[a].values[p.at[a]]) + ",";
    csv += j.at("trials_run").dump();
    for (const std::string& n : outcomes) {
      const ordered_json& w = j.at("outcome_intervals_95").at(n);
      const ordered_json none;
      for (const ordered_json* v : {&j.at("outcome_fractions").at(n), w.is_null() ? &none : &w.at(0),
                                    w.is_null() ? &none : &w.at(1)}) {
        csv.push_back(',');
        csv.append(csv_number(*v));
      }
    }
    for (const std::string& s : species) {
      for (const ordered_json& v : j.at("survival_fractions").at(s)) {
        csv.push_back(',');
        csv.append(csv_number(v));
      }
    }
    csv += "\n";
  }
  return csv;
}

std::string begin_sweep_dir(const SweepPlan& plan, const std::vector<SweepPoint>& points, const std::string& dir,
                            const std::string& program) {
  std::error_code ec;
  if (fs::exists(sweep_plan_path(dir), ec)) {
    return dir + " holds a sweep already: " + program + " sweep --resume " + dir +
           " goes on with it; remove it to start afresh";
  }
  const std::string pdir = in_dir(dir, "points");
  if (fs::exists(pdir, ec) && !fs::is_empty(pdir, ec)) return pdir + " holds points of another sweep; choose a new directory";
  fs::create_directories(pdir, ec);
  if (ec) return pdir + ": " + ec.message();
  ResultFiles files;
  return files.write_now(sweep_plan_path(dir), sweep_plan_json(plan, points).dump(2) + "\n");
}

std::string write_sweep_results(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                                const std::vector<ordered_json>& summaries, const std::string& dir) {
  ResultFiles files;
  std::string e = files.stage(sweep_plan_path(dir), sweep_results_json(plan, points, summaries).dump(2) + "\n");
  if (e.empty()) e = files.stage(sweep_csv_path(dir), sweep_csv(plan, points, summaries));
  if (e.empty()) e = files.commit();
  return e;
}

int run_sweep(const SweepPlan& plan, const std::string& dir, const SweepHooks& hooks) {
  const std::string& program = hooks.program;
  std::vector<SweepPoint> points;
  if (const std::string e = sweep_points(plan, points); !e.empty()) return fail(program, e);
  if (const std::string e = begin_sweep_dir(plan, points, dir, program); !e.empty()) return fail(program, e);
  return run_points(plan, points, dir, hooks);
}

std::string read_sweep_plan(const std::string& dir, int32_t threads, SweepPlan& plan) {
  const std::string path = sweep_plan_path(dir);
  std::string text;
  if (std::string error = read_whole_file(path, text); !error.empty()) {
    return error + " (is " + dir + " the directory of a sweep?)";
  }
  SweepPlan p;
  std::vector<SweepPoint> points;
  try {
    const ordered_json j = ordered_json::parse(text);
    if (j.at("kind") != "sweep" || j.at("program") != "radsim") return path + ": not the plan of a sweep";
    if (j.at("version") != kProgramVersion) {
      const std::string v = j.at("version").get<std::string>();
      return path + ": a sweep of radsim " + v + ", and this is radsim " + kProgramVersion +
             ", which may compute differently; finish it with radsim " + v;
    }
    if (std::string e = model_from_json(j.at("model"), p.base.model); !e.empty()) return path + ": its model: " + e;
    for (const ordered_json& a : j.at("vary")) {
      SweepAxis axis;
      axis.key = a.at("key").get<std::string>();
      axis.values = a.at("values").get<std::vector<std::string>>();
      axis.numeric = a.at("numeric").get<bool>();
      axis.log = a.at("log").get<bool>();
      p.axes.push_back(std::move(axis));
    }
    if (const ordered_json& u = j.at("until_standard_error"); !u.is_null()) {
      PrecisionGoal& g = p.base.until.emplace();
      g.standard_error = u.at("standard_error").get<double>();
      g.check_every = u.at("check_every").get<int32_t>();
      g.outcomes = u.at("outcomes").get<std::vector<std::string>>();
    }
    const std::string gt = j.at("gaussian_table").get<std::string>();
    p.base.gaussian_table = gt == "yes" ? GaussianTableUse::always
                            : gt == "no" ? GaussianTableUse::never
                                         : GaussianTableUse::automatic;
    p.pictures = j.at("pictures").get<std::string>();
    p.base.engine.threads = threads;
    // The mode-4 tables are read again, and must be those the sweep began with.
    if (p.base.model.start.distance_mode == 4) {
      const std::string& table = p.base.model.start.table_file;
      if (std::string e = read_sout_file(table, false, p.base.input_table); !e.empty()) return e;
    }
    if (std::string e = sweep_points(p, points); !e.empty()) return path + ": " + e;
    const ordered_json& stored = j.at("points");
    if (stored.size() != points.size()) return path + ": its points are not those of its plan";
    if (j.at("input_table_crc32") != table_crc(p.base)) {
      return p.base.model.start.table_file + ": not the table the sweep in " + dir + " began with";
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (stored.at(k).at("input_table_crc32") != table_crc(points[k].cfg)) {
        return points[k].cfg.model.start.table_file + ": not the table point " + points[k].name + " of the sweep in " +
               dir + " began with";
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return path + ": a damaged plan (" + e.what() + ")";
  }
  plan = std::move(p);
  return {};
}

int resume_sweep(const SweepPlan& plan, const std::string& dir, const SweepHooks& hooks) {
  std::vector<SweepPoint> points;
  if (const std::string e = sweep_points(plan, points); !e.empty()) return fail(hooks.program, e);
  return run_points(plan, points, dir, hooks);
}

}  // namespace radsim
