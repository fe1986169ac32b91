#include "model/model_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model/decimal_text.hpp"
#include "records/numerics.hpp"

namespace radsim {

int64_t step_at_time(double time, double dt, double t0) {
  // The nearest step by division, then its neighbours: the time of a step
  // is rounded twice, so the quotient can be a step off.
  const double estimate = std::nearbyint((time - t0) / dt) + 1.0;
  if (!(estimate >= 0.0 && estimate <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return 0;
  const auto centre = static_cast<int64_t>(estimate);
  for (int64_t t = centre - 2; t <= centre + 2; ++t) {
    if (t < 2 || t > std::numeric_limits<int32_t>::max()) continue;
    if (time_of_step(static_cast<int32_t>(t), dt, t0) == time) return t;
  }
  return 0;
}

int64_t snapshot_step(double time, double dt, double t0) {
  if (const int64_t exact = step_at_time(time, dt, t0); exact != 0) return exact;
  const double estimate = std::nearbyint((time - t0) / dt) + 1.0;
  if (!(estimate >= 0.0 && estimate <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return 0;
  const auto centre = static_cast<int64_t>(estimate);
  int64_t best = 0;
  double best_distance = 0.0;
  for (int64_t t = centre - 2; t <= centre + 2; ++t) {
    if (t < 2 || t > std::numeric_limits<int32_t>::max()) continue;
    const double step_time = time_of_step(static_cast<int32_t>(t), dt, t0);
    const double distance = std::fabs(step_time - time);
    if (distance <= kSnapshotTolerance * std::fabs(step_time) && (best == 0 || distance < best_distance)) {
      best = t;
      best_distance = distance;
    }
  }
  return best;
}

namespace {

// A step's time in ps as a message shows it: to 12 significant digits,
// without the noise of its last bits.
std::string ps_text(double seconds) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", seconds * 1e12);
  return buf;
}

// The times of the steps on either side of `time` (s), from step 2 on.
std::string nearest_steps(double time, double dt, double t0) {
  const double estimate = std::floor((time - t0) / dt) + 1.0;
  std::string out;
  if (!(estimate < static_cast<double>(std::numeric_limits<int32_t>::max()))) return out;
  const int64_t below = std::max<int64_t>(2, estimate >= 2.0 ? static_cast<int64_t>(estimate) : 2);
  for (const int64_t t : {below, below + 1}) {
    if (t > std::numeric_limits<int32_t>::max()) break;
    const double step_time = time_of_step(static_cast<int32_t>(t), dt, t0);
    if (t == below + 1 && time < time_of_step(static_cast<int32_t>(below), dt, t0)) break;  // before step 2
    out += (out.empty() ? "" : " and ") + ps_text(step_time) + " ps (step " + std::to_string(t) + ")";
  }
  return out;
}

}  // namespace

std::string check_model(const Model& m) {
  if (m.medium.permittivity != Permittivity::none && m.species[2].charge != 0 && m.species[3].charge != 0) {
    return "species.oh.charge and species.h3o.charge: OH and H3O+ start at the same point, so with both "
           "charged their Coulomb drift would divide by a zero separation at the first step";
  }
  const double dt = m.run.time_step_s, t0 = m.run.first_time_s;
  int64_t previous = 0;
  double previous_ps = 0.0;
  for (double ps : m.output.snapshot_times_ps) {
    const int64_t step = snapshot_step(seconds_of_ps(ps), dt, t0);
    if (step == 0) {
      const std::string nearest = nearest_steps(seconds_of_ps(ps), dt, t0);
      return "output.snapshot_times_ps: " + shortest_text(ps) +
             " ps is not the time of a step from step 2 on ((t - 1) * run.time_step_s + run.first_time_s with "
             "run.time_step_s = " + shortest_text(dt) + " s and run.first_time_s = " + shortest_text(t0) + " s)" +
             (nearest.empty() ? "" : "; the nearest: " + nearest);
    }
    if (step == previous) {
      return "output.snapshot_times_ps: " + shortest_text(previous_ps) + " ps and " + shortest_text(ps) +
             " ps are both the time of step " + std::to_string(step);
    }
    previous = step;
    previous_ps = ps;
  }
  return {};
}

}  // namespace radsim
