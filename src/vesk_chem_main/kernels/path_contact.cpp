// The contact of a pair along the path of a step: whether its separation
// touched the reaction sphere between the two ends of a move that both lie
// outside it (reactions.contact = "path", docs/MODEL.md).
//
// The separation vector of a pair (1, j) diffuses with D = D_1 + D_j: a
// step adds a Gaussian of variance 2 D dt in each coordinate (the deviates
// have variance 1/2, the step scale is sqrt(4 D dt)). Its length r is a
// Bessel process of dimension 3, and u = r p(r) of its radial density obeys
// the one-dimensional diffusion equation, so both the free density and the
// density absorbed at the sphere r = R follow from images of the Gaussian
// g(x) = exp(-x^2 / (4 D dt)):
//   free:      p(r_b | r_a) ~ (r_b / r_a) [g(r_b - r_a) - g(r_b + r_a)],
//   absorbed:  p(r_b | r_a) ~ (r_b / r_a) [g(r_b - r_a) - g(r_b + r_a - 2R)].
// Their ratio is the probability that a path from r_a to r_b missed the
// sphere, and so, with a = r_a - R, b = r_b - R,
//   P = (exp(-a b / (D dt)) - exp(-r_a r_b / (D dt))) / (1 - exp(-r_a r_b / (D dt))),
// exact for a freely diffusing pair given the two end distances: the radial
// process is Markov, so what happens after the step depends on r_b alone.
// Its first term is the planar Brownian bridge; the second, the image of
// the centre, is below exp(-R^2 / (D dt)), e^-730 for the electron and OH
// at 0.1 ps and still e^-45 at 1.6 ps.
#include <cmath>

#include "vesk_chem_main/kernels/kernels.hpp"

namespace radsim {

// The image's exponent beyond which it changes no bit of the probability
// of a bridge at least kBridgeFloor: exp(-y) < 2^-86 <= 2^-54 bridge, so
// bridge - exp(-y) rounds to bridge, and -expm1(-y) rounds to 1 (from y =
// 38 on). Every bridge a touch uniform is drawn for is at least
// exp(-kTouchExponentLimit) > kBridgeFloor. The short form spares the
// exponentials of the image in the subnormal range, where they are slow:
// for the electron and OH at the programs' step y is about 730.
constexpr double kImageNegligible = 60.0;
constexpr double kBridgeFloor = 0x1p-32;

double touch_probability(double r_a, double r_b, double radius, double d_dt) {
  const double bridge = std::exp(-(((r_a - radius) * (r_b - radius)) / d_dt));
  const double y = (r_a * r_b) / d_dt;
  if (y >= kImageNegligible && bridge >= kBridgeFloor) return bridge;
  return (bridge - std::exp(-y)) / -std::expm1(-y);
}

int path_contacts(const RunTables& tab, TrialState& tr, Deviates& g, int32_t t, const std::array<double, 4>& diff) {
  // The move of the last step is followed by no pair test.
  const bool open = t < tab.analyze2.nstep;
  if (!open) return 0;
  const Main1& p = tr.main1;
  int drawn = 0;
  // Partner 2 only while it is tested, as in reaction1; pair 2, then pair 3.
  for (int j = tr.analyze7.scav_oh == 0 ? 2 : 3; j <= 3; ++j) {
    if (tr.met[j] != 0) continue;
    const double radius = tab.rreact[j];
    const double r_a = tr.main3.r[1][j];  // the pair table, filled before the move
    const double a = r_a - radius;
    // After the move, as the next step's pair table will hold it.
    const double dx = p.x[1] - p.x[j];
    const double dy = p.y[1] - p.y[j];
    const double dz = p.z[1] - p.z[j];
    const double q = (dx * dx + dy * dy) + dz * dz;
    // Both ends beyond the reach of the unslowed D: a b exceeds the limit
    // times D dt, and draws_touch_uniform is false, found without a root.
    if (a > tab.touch_reach[j] && q > tab.touch_clear_sq[j]) continue;
    const double r_b = std::sqrt(q);
    // D as the step applied it: slowed inside the target.
    const double d_dt = (diff[1] + diff[j]) * tab.analyze2.dt;
    if (!draws_touch_uniform(open, false, a, r_b - radius, d_dt)) continue;
    const double v = uniform(g);
    ++drawn;
    if (v < touch_probability(r_a, r_b, radius, d_dt)) tr.touched[j] = 1;
  }
  tr.touch_uniforms += static_cast<uint32_t>(drawn);
  return drawn;
}

}  // namespace radsim
