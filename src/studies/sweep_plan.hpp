// What a sweep runs: one model at every value of one key of the model, or
// at every pair of values of two keys, each point a whole run in the
// per-trial streams with the same seed (common random numbers: trial k of
// every point draws from the same stream, so the points differ by the
// model alone and not by the luck of their trials).
//
// A value is kept as the text the key reads, exactly as --set KEY=VALUE
// gives it: a point is the run of `radsim run ... --set KEY=VALUE`, byte
// for byte. The values of a range START:STOP:COUNT[:log] are START and
// STOP as written and, between them, the evenly spaced numbers (evenly in
// the logarithm with :log) printed to 12 significant digits, which leaves
// out the rounding of the spacing (2.9, not 2.9000000000000004; 1e9, not
// 999999999.9999989).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/run_config.hpp"

namespace radsim {

// One swept key and its values, in order.
struct SweepAxis {
  std::string key;
  std::vector<std::string> values;
  bool numeric = false;  // every value a finite number
  bool log = false;      // spaced evenly in the logarithm (a range with :log)

  bool operator==(const SweepAxis&) const = default;
};

// The axis of key with these values, each the text --set KEY=VALUE reads
// (a list of values as a program gives it, without the splitting of
// parse_vary). Returns "" or the problem: an unknown key, an empty value.
std::string values_axis(const std::string& key, std::vector<std::string> values, SweepAxis& axis);

// The most values a range START:STOP:COUNT makes.
inline constexpr int64_t kMaxRangeCount = 100000;

// Reads "KEY=V1,V2,..." or "KEY=START:STOP:COUNT[:log]" (2 <= COUNT <= kMaxRangeCount; with
// log, START and STOP above 0). Returns "" or the problem; the key is
// checked against the model's keys, the values only by sweep_points.
std::string parse_vary(const std::string& text, SweepAxis& axis);

// A sweep: the run every point starts from, its one or two axes and how
// its points keep their checkpoints.
struct SweepPlan {
  RunConfig base;  // the model, its goal, its threads and its mode-4 table when it has one
  std::vector<SweepAxis> axes;
  double checkpoint_every = 600.0;  // seconds between two checkpoints of a point (not in sweep.json)
  std::string pictures = "png";     // drawn at the end by the command line: png, svg or none
};

// One point: its directory name ("001"), the index of its value on each
// axis and its run.
struct SweepPoint {
  std::string name;
  std::vector<std::size_t> at;
  RunConfig cfg;
};

// Why a plan cannot run, or "": one or two axes of different keys, none of
// them run.streams (a sweep runs in the per-trial streams), the base in the
// per-trial streams with a goal it can have (precision_goal_problem).
std::string sweep_plan_problem(const SweepPlan& plan);

// Every point of the plan, the first axis outermost: the base model with
// each axis's value set as --set sets it, checked as a run's model is. A
// point in distance mode 4 whose table file is not the base's reads its
// table. Returns "" or the first problem, naming the key and the value.
std::string sweep_points(const SweepPlan& plan, std::vector<SweepPoint>& points);

}  // namespace radsim
