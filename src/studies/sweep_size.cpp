#include "studies/sweep_size.hpp"

#include <cstdio>

#include "records/result_field.hpp"

namespace radsim {

namespace {

// A summary: its fixed keys and the model, about 5 kB.
constexpr uint64_t kSummaryBytes = 5200;

uint64_t distance_bytes(const RunConfig& cfg) {
  const uint64_t line = (1 + kSnapshots) * kFieldWidth + 1;
  if (cfg.model.chemistry) return 0;  // a chemistry writes no distance files
  return cfg.model.output.distance_files ? 2 * (static_cast<uint64_t>(cfg.model.output.bins) + 1) * line : 0;
}

}  // namespace

uint64_t sweep_point_count(const SweepPlan& plan) {
  uint64_t n = plan.axes.empty() ? 0 : 1;
  for (const SweepAxis& a : plan.axes) {
    n *= a.values.size();
    if (n > kMostSweepPoints) return kMostSweepPoints + 1;  // no more is needed, and it cannot overflow
  }
  return n;
}

uint64_t point_bytes(const RunConfig& cfg) {
  if (cfg.model.chemistry) {
    // A line a report time in the report, two tables of counts, the summary.
    const chem::Chemistry& c = *cfg.model.chemistry;
    const uint64_t times = c.report_times.size();
    const uint64_t columns = c.species.size() + c.reactions.size() + c.first_order.size();
    return times * (1 + c.species.size()) * kFieldWidth + times * columns * 2 * 2 * 24 + kSummaryBytes +
           times * columns * 2 * 48;
  }
  const int64_t steps = cfg.model.run.steps;
  const uint64_t report_lines = steps < 1 ? 1 : 2 + static_cast<uint64_t>(steps / cfg.model.run.report_every);
  return report_lines * (4 * kFieldWidth + 1) + kSummaryBytes + distance_bytes(cfg);
}

std::string size_text(uint64_t bytes) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1000.0 && u < 5) {
    v /= 1000.0;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10.0 && u > 0 ? "%.1f %s" : "%.0f %s", v, units[u]);
  return buf;
}

std::string sweep_plan_line(const std::vector<SweepPoint>& points, const std::string& dir) {
  uint64_t total = 0, distances = 0;
  for (const SweepPoint& p : points) {
    total += point_bytes(p.cfg);
    distances += distance_bytes(p.cfg);
  }
  const uint64_t n = points.size();
  std::string line = "radsim sweep: " + std::to_string(n) + (n == 1 ? " point" : " points") + " into " + dir +
                     ", about " + size_text(total);
  if (n > 0) line += " (" + size_text(total / n) + " a point";
  if (distances > 0) {
    line += ", " + size_text(distances / n) + " of it distance files, which --distance-files no leaves out";
  }
  return n > 0 ? line + ")" : line;
}

}  // namespace radsim
