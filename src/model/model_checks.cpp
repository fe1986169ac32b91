#include "model/model_checks.hpp"

#include <cmath>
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

std::string check_model(const Model& m) {
  if (m.medium.permittivity != Permittivity::none && m.species[2].charge != 0 && m.species[3].charge != 0) {
    return "species.oh.charge and species.h3o.charge: OH and H3O+ start at the same point, so with both "
           "charged their Coulomb drift would divide by a zero separation at the first step";
  }
  for (double ps : m.output.snapshot_times_ps) {
    if (step_at_time(seconds_of_ps(ps), m.run.time_step_s, m.run.first_time_s) == 0) {
      return "output.snapshot_times_ps: " + shortest_text(ps) +
             " ps is not the time of a step from step 2 on ((t - 1) * run.time_step_s + run.first_time_s with "
             "run.time_step_s = " + shortest_text(m.run.time_step_s) + " s and run.first_time_s = " +
             shortest_text(m.run.first_time_s) + " s)";
    }
  }
  return {};
}

}  // namespace radsim
