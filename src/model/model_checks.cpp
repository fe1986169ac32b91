#include "model/model_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "records/result_field.hpp"
#include "model/chemistry_checks.hpp"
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

// Whether the result field writes v readably: a finite value with an
// exponent of two digits (a field writes one of three digits without its
// E, as the programs' format has it, which no reader takes for a number).
bool fits_the_field(double v) {
  const std::string f = format_field(v);
  return f.find('E') != std::string::npos;
}

// The values of the model that its result files write beyond its ten
// times: the bin edges (nm) of the distance files and the times (ps) of
// the survival report, at their smallest above 0 and their largest, as
// the writers form them. "" or the problem.
std::string unwritable_values(const Model& m) {
  const double width = m.output.bin_width_nm * 1e-9;  // as the run forms the edges (setup.cpp)
  const double first_edge = width / 1e-9;
  const double last_edge = (static_cast<double>(m.output.bins) * width) / 1e-9;
  for (const double edge : {first_edge, last_edge}) {
    if (!fits_the_field(edge)) {
      return "output.bin_width_nm and output.bins: a bin edge of " + shortest_text(edge) +
             " nm cannot be written in the 15-character field of the distance files (an exponent of two "
             "digits at most): the edges must lie from 1e-99 nm to below 1e100 nm";
    }
  }
  const double dt = m.run.time_step_s, t0 = m.run.first_time_s;
  const int32_t steps = m.run.steps, every = m.run.report_every;
  if (steps < 1) return {};
  const int32_t first = t0 > 0.0 || steps < every ? 1 : every;
  const int32_t last = steps < every ? 1 : steps - steps % every;
  for (const int32_t t : {first, last}) {
    const double ps = time_of_step(t, dt, t0) / 1e-12;
    if (ps != 0.0 && !fits_the_field(ps)) {
      return "run.time_step_s and run.first_time_s: the time of step " + std::to_string(t) + ", " +
             shortest_text(ps) + " ps, cannot be written in the 15-character field of the survival report (an "
             "exponent of two digits at most): the times must lie from 1e-99 ps to below 1e100 ps";
    }
  }
  return {};
}

}  // namespace

std::string check_model(const Model& m) {
  if (m.chemistry) return check_chemistry(m);
  if (m.run.stepping == Stepping::adaptive && m.run.streams != Streams::per_trial) {
    return "run.stepping: adaptive stepping needs the per-trial streams (run.streams = \"per-trial\", "
           "--streams per-trial): a jump draws its numbers from the trial's own stream";
  }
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
  return unwritable_values(m);
}

}  // namespace radsim
