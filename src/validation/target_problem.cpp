#include "validation/target_problem.hpp"

#include <cmath>

#include "model/chemistry_rates.hpp"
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
  chem::PairReaction& r = b.c.reactions.back();
  r.release_margin = margin;
  if (rate_per_M_s > 0.0) {
    r.kind = chem::RateKind::partially_diffusion_controlled;
    r.rate_per_M_s = rate_per_M_s;
    chem::derive_rates(b.c);
  }
  b.point(a, {0.0, 0.0, 0.0});
  b.sphere(bb, ball() / kNm, 0, mean_b());
  return b.c;
}

}  // namespace radsim::validation
