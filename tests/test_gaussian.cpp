// Gaussian deviates by inversion of erfc.
#include <gtest/gtest.h>

#include <cmath>

#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {
namespace {

TEST(Gaussian, KnownValuesAndSymmetry) {
  EXPECT_EQ(dierfc(0.5), 0.47693627620446993);
  EXPECT_EQ(dierfc(1.5), -0.47693627620446993);
  // For y in (1, 2) both arguments evaluate the same z = 2 - y (exact).
  for (double y = 1.0 + 1.0 / 1024; y < 2.0; y += 1.0 / 1024) {
    ASSERT_EQ(dierfc(y), -dierfc(2.0 - y)) << y;
  }
  EXPECT_LT(std::fabs(dierfc(1.0)), 1e-15);
  EXPECT_LT(std::fabs(sample(0.5)), 1e-15);
}

TEST(Gaussian, SignFollowsTheUniform) {
  Ran2 g;
  for (int i = 0; i < 100000; ++i) {
    const double u = uniform(g);
    const double x = sample(u);
    if (u > 0.5) {
      ASSERT_GT(x, 0.0) << u;
    } else if (u < 0.5) {
      ASSERT_LT(x, 0.0) << u;
    }
  }
}

TEST(Gaussian, RangeEndsOfTheUniform) {
  const double lowest = sample(static_cast<double>(kRan2Scale));
  const double highest = sample(static_cast<double>(kRan2Ceiling));
  EXPECT_NEAR(lowest, -4.33, 0.01);
  EXPECT_NEAR(highest, 3.65, 0.01);
  // The exact values are those of erfc's inverse at 2 - 2u.
  EXPECT_NEAR(std::erfc(lowest), 2.0 - 2.0 * static_cast<double>(kRan2Scale), 1e-14);
  EXPECT_NEAR(std::erfc(highest) / (2.0 - 2.0 * static_cast<double>(kRan2Ceiling)), 1.0, 1e-13);
}

TEST(Gaussian, ErfcRoundTrip) {
  // erfc itself amplifies a relative error in x by 2x^2 for large x, so the
  // round trip is measured against that condition number.
  double worst = 0;
  auto check = [&](double y) {
    if (y <= 0 || y >= 2) return;
    const double x = dierfc(y);
    const double rel = std::fabs(std::erfc(x) - y) / y;
    worst = std::max(worst, rel / std::max(1.0, 2.0 * x * x));
  };
  for (int e = -300; e <= 0; e += 3) {
    for (double m : {1.0, 1.7, 3.3, 5.9}) {
      const double y = m * std::pow(10.0, e);
      check(y);
      check(2.0 - y);
    }
  }
  for (int i = 1; i < 2000; ++i) check(i / 1000.0);
  EXPECT_LT(worst, 1e-14);
}

}  // namespace
}  // namespace radsim
