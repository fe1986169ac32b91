// How large a sweep is before it runs: its number of points and about how
// many bytes its directory will hold, for the line a sweep starts with and
// for the refusal of a plan too large to be meant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "studies/sweep_plan.hpp"

namespace radsim {

// Above these a sweep runs only when asked to (radsim sweep --allow-large).
inline constexpr uint64_t kLargeSweepPoints = 10000;
inline constexpr uint64_t kLargeSweepBytes = 10ULL * 1000 * 1000 * 1000;
// Above this no sweep runs: the points alone would not fit in memory.
inline constexpr uint64_t kMostSweepPoints = 1000000;

// The number of points of the plan's axes: the product of their sizes.
uint64_t sweep_point_count(const SweepPlan& plan);

// The bytes a point's files take once it is done: its report and summary
// and, when its model writes them, its distance files (the fields of the
// result files have a fixed width, so this is exact but for the summary,
// within a few hundred bytes).
uint64_t point_bytes(const RunConfig& cfg);

// "6.6 MB", "33 GB": a size to two significant digits in decimal units.
std::string size_text(uint64_t bytes);

// The line a sweep starts with, "radsim sweep: 2 points into DIR, about
// 6.6 MB (3.3 MB a point: ...)".
std::string sweep_plan_line(const std::vector<SweepPoint>& points, const std::string& dir);

}  // namespace radsim
