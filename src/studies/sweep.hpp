// A sweep run into a directory, one point after another, and a stopped
// sweep taken up again:
//
//   DIR/sweep.json         the plan (written before the first point) and,
//                          once every point is done, each point's results
//   DIR/points/001/ ...    each point's report.txt, summary.json and, when
//                          the model writes them, distance files: the files
//                          of radsim run with the same options and --set
//                          KEY=VALUE; point.ck while the point runs
//   DIR/sweep.csv          a header and one row per point: the values, the
//                          trials run, every outcome fraction with its 95 %
//                          Wilson interval, the survival fractions at the
//                          snapshot times
//
// Every point keeps a checkpoint (run_flow/checkpoint.hpp). A sweep stopped
// by SIGINT, SIGTERM or SIGHUP keeps the points it finished, the running
// one's checkpoint and its plan, and resume_sweep goes on from there: a
// point with a checkpoint is resumed, one with its report is done, the
// others run. Every file of the result is then that of the sweep done in
// one go (the summaries' times and count of resumes aside).
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "run_flow/run_flow.hpp"
#include "run_records/run_record.hpp"
#include "studies/sweep_plan.hpp"

namespace radsim {

struct SweepHooks {
  // Called before point `index` of `count` runs (resume: its checkpoint, or
  // null): may set the point's progress line in out.
  std::function<void(const SweepPoint& p, std::size_t index, std::size_t count, OutputOptions& out,
                     const RunRecord* resume)>
      before_point;
  std::string program = "radsim";  // names the program in the messages
};

// The paths of the sweep in dir.
std::string sweep_plan_path(const std::string& dir);  // DIR/sweep.json
std::string sweep_csv_path(const std::string& dir);   // DIR/sweep.csv
std::string point_dir(const std::string& dir, const SweepPoint& p);

// Runs a new sweep into dir (created if missing; one that holds a sweep or
// points is refused): writes the plan, then every point. Returns the exit
// status: 0, 1 (a file cannot be written, a point fails) or, ended by a
// signal, never.
int run_sweep(const SweepPlan& plan, const std::string& dir, const SweepHooks& hooks);

// Makes dir ready for the sweep of these points (refused when it holds a
// sweep or points already) and writes the plan into it: what run_sweep
// does before its first point, and the Python module's sweep with a
// directory. Returns "" or the message.
std::string begin_sweep_dir(const SweepPlan& plan, const std::vector<SweepPoint>& points, const std::string& dir,
                            const std::string& program);

// Reads the plan of the sweep in dir. threads is that of plan.base; the
// interval of the points' checkpoints is not part of the plan (set it
// after).
// Returns "" or the message (1: a missing or damaged plan, another program
// version, a mode-4 table that changed since).
std::string read_sweep_plan(const std::string& dir, int32_t threads, SweepPlan& plan);

// Goes on with the sweep in dir whose plan read_sweep_plan read. Returns
// the exit status as run_sweep does.
int resume_sweep(const SweepPlan& plan, const std::string& dir, const SweepHooks& hooks);

// The plan as the JSON object that opens sweep.json.
nlohmann::ordered_json sweep_plan_json(const SweepPlan& plan, const std::vector<SweepPoint>& points);

// The results of a sweep whose every point is done, from the points'
// summaries (run_summary_json, in the order of points): what sweep.json
// holds of a point besides its values, sweep.json itself (the plan with
// them) and sweep.csv. Written by run_sweep and resume_sweep, and returned
// by the Python module's sweep. A summary that lacks a key throws
// nlohmann::json::exception.
nlohmann::ordered_json point_results_json(const SweepPlan& plan, const nlohmann::ordered_json& summary);
nlohmann::ordered_json sweep_results_json(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                                          const std::vector<nlohmann::ordered_json>& summaries);
std::string sweep_csv(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                      const std::vector<nlohmann::ordered_json>& summaries);

// Writes sweep.json (with the results) and sweep.csv into dir, each
// replacing its old version only once both are complete. Returns "" or
// the message.
std::string write_sweep_results(const SweepPlan& plan, const std::vector<SweepPoint>& points,
                                const std::vector<nlohmann::ordered_json>& summaries, const std::string& dir);

}  // namespace radsim
