#include "validation/target_problem.hpp"

#include <cmath>

#include "validation/chemistry_build.hpp"

namespace radsim::validation {

double StaticTarget::ball() const { return radius + spreads * std::sqrt(4.0 * diffusion * judged); }

double StaticTarget::mean_b() const {
  const double l = ball();
  return concentration * 4.0 / 3.0 * 3.141592653589793 * l * l * l;
}

chem::Chemistry StaticTarget::chemistry() const {
  const double first_ps = chem::Stepping{}.first_time / kPs;
  std::vector<double> report;
  for (const double t : after_ps) report.push_back(first_ps + t);
  ChemistryBuild b(report.back(), report);
  const int32_t a = b.species("A", 0.0), bb = b.species("B", diffusion);
  b.reaction(a, bb, {}, radius / kNm, probability);
  b.c.reactions.back().release_margin = margin;
  b.point(a, {0.0, 0.0, 0.0});
  b.sphere(bb, ball() / kNm, 0, mean_b());
  return b.c;
}

}  // namespace radsim::validation
