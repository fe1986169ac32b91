// The radial Smoluchowski solver against what is known in closed form: the
// neutral pair at every time, the steady state between two absorbing
// spheres, Onsager's limit at long times; and its convergence when the
// permittivity changes with time.
#include <gtest/gtest.h>

#include <cmath>

#include "validation/closed_forms.hpp"
#include "validation/smoluchowski.hpp"
#include "vesk_chem_main/kernels/kernels.hpp"

namespace radsim::validation {
namespace {

SmoluchowskiPair pair(double d, double r_react, double r0, double rc) {
  SmoluchowskiPair p;
  p.diffusion = d;
  p.reaction_radius = r_react;
  p.start_radius = r0;
  p.onsager_radius = [rc](double) { return rc; };
  return p;
}

TEST(Smoluchowski, NeutralPairFollowsTheClosedFormAtEveryTime) {
  // The electron-OH pair of the neutral case: 0.72 nm, from 1 nm, 1 ps to 10 ns.
  const std::vector<double> times = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8};
  const auto w = smoluchowski_reacted_fraction(pair(7.1e-9, 0.72e-9, 1e-9, 0.0), times);
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i]);
    EXPECT_NEAR(w[i], neutral_reacted_fraction(0.72e-9, 1e-9, 7.1e-9, times[i]), 1e-5);
  }
  // A coarser grid is further off, by about four times: second order.
  const auto coarse = smoluchowski_reacted_fraction(pair(7.1e-9, 0.72e-9, 1e-9, 0.0), {1e-10}, {100, 100});
  const double err = std::abs(coarse[0] - neutral_reacted_fraction(0.72e-9, 1e-9, 7.1e-9, 1e-10));
  const double fine = std::abs(w[2] - neutral_reacted_fraction(0.72e-9, 1e-9, 7.1e-9, 1e-10));
  EXPECT_GT(err, 8 * fine);
}

TEST(Smoluchowski, CoulombPairReachesTheTwoSphereSteadyState) {
  for (const double rc : {0.7e-9, 4e-9, -0.7e-9}) {
    SCOPED_TRACE(rc);
    SmoluchowskiPair p = pair(14.4e-9, 0.72e-9, 1e-9, rc);
    p.absorbing_outer = true;
    p.outer_radius = 3e-9;
    const auto w = smoluchowski_reacted_fraction(p, {1e-8}, {100, 100});
    EXPECT_NEAR(w[0], two_sphere_limit(rc, 1e-9, 0.72e-9, 3e-9), 1e-9);
  }
}

TEST(Smoluchowski, CoulombPairApproachesOnsagersLimit) {
  // W(t) = W(inf) - a / sqrt(t) + ...: from t and 4 t, W(inf) = 2 W(4t) - W(t).
  const double rc = 0.7e-9, r0 = 1.5e-9, r_react = 0.72e-9;
  const auto w = smoluchowski_reacted_fraction(pair(14.4e-9, r_react, r0, rc), {1e-7, 4e-7}, {200, 200});
  const double limit = onsager_limit(rc, r0, r_react);
  EXPECT_GT(limit - w[1], 1e-3);  // still on its way there
  EXPECT_NEAR(2 * w[1] - w[0], limit, 5e-6);
}

TEST(Smoluchowski, TimeDependentPermittivityConvergesBetweenItsTwoBounds) {
  // The Onsager radius of the model's permittivity from the first move on
  // (1.1 ps), about 4 nm at first and 0.7 nm once water has relaxed.
  auto rc_of = [](double tau) { return drift_factor(eps_rela(1.1e-12 + tau), 1.0); };
  SmoluchowskiPair p = pair(14.4e-9, 0.72e-9, 1.5e-9, 0.0);
  p.onsager_radius = rc_of;
  const std::vector<double> times = {1e-11, 1e-10, 1e-9};
  const SmoluchowskiResolution res{};
  const auto w = smoluchowski_reacted_fraction(p, times, res);
  const auto finer = smoluchowski_reacted_fraction(p, times, res.refined());
  const auto early = smoluchowski_reacted_fraction(pair(14.4e-9, 0.72e-9, 1.5e-9, rc_of(0)), times);
  const auto late = smoluchowski_reacted_fraction(pair(14.4e-9, 0.72e-9, 1.5e-9, rc_of(1e-6)), times);
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i]);
    EXPECT_NEAR(w[i], finer[i], 1e-5);
    EXPECT_LT(w[i], early[i] - 1e-3);
    EXPECT_GT(w[i], late[i] + 1e-3);
  }
}

TEST(Smoluchowski, RefusesAStartInsideTheSphere) {
  EXPECT_THROW(smoluchowski_reacted_fraction(pair(1e-9, 1e-9, 0.9e-9, 0.0), {1e-12}), std::invalid_argument);
  const auto zero = smoluchowski_reacted_fraction(pair(1e-9, 0.7e-9, 1e-9, 0.0), {0.0, 1e-12});
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_GT(zero[1], 0.0);
}

}  // namespace
}  // namespace radsim::validation
