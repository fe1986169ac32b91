// Permittivity, drift factor, time of step, the result field and the
// survival decrement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/result_field.hpp"
#include "records/numerics.hpp"
#include "records/survival.hpp"
#include "vesk_chem_main/kernels/kernels.hpp"

namespace radsim {
namespace {

TEST(Permittivity, RisesFromTheHighFrequencyLimit) {
  EXPECT_EQ(eps_rela(0.0), 2.0);
  const struct { double time, eps; } cases[] = {
      {1.1e-12, 13.4859}, {1e-11, 54.1392}, {1e-7, 80.1912}};
  for (const auto& c : cases) EXPECT_NEAR(eps_rela(c.time), c.eps, 5e-5) << c.time;
  // Far past every relaxation the terms have vanished: the sum of the weights.
  EXPECT_EQ(eps_rela(1e-7), (((74.9 + 2.0) + 1.67) + 1.1213955144179422) + 0.49979175343606824);
}

TEST(Permittivity, DriftFactor) {
  EXPECT_NEAR(drift_factor(eps_rela(1e-7), 1e-13) / 1e-13, 6.95e-10, 0.005e-10);
  EXPECT_NEAR(drift_factor(eps_rela(time_of_step(2, 1e-13, 1e-12)), 1e-13) / 1e-13, 4.13e-9, 0.005e-9);
}

TEST(TimeOfStep, SeparatelyRounded) {
  EXPECT_EQ(time_of_step(1, 1e-13, 1e-12), 1e-12);
  EXPECT_EQ(time_of_step(41, 1e-13, 1e-12), 5e-12);
  // A fused multiply-add rounds once and misses the first snapshot time.
  EXPECT_NE(std::fma(40.0, runtime_value(1e-13), 1e-12), 5e-12);
}

TEST(ResultField, Layout) {
  const struct { double v; const char* text; } cases[] = {
      {0.0, "  0.0000000E+00"},
      {-0.0, "  0.0000000E+00"},
      {1.0, "  1.0000000E+00"},
      {74.9, "  7.4900000E+01"},
      {-1.5, " -1.5000000E+00"},
      {1e-100, "  1.0000000-100"},
      {-2.5e123, " -2.5000000+123"},
      {1e99, "  1.0000000E+99"},
      {9.9999999e99, "  9.9999999E+99"},
      {9.99999999e99, "  1.0000000+100"},  // rounding carries into a third exponent digit
      {1.23456785001, "  1.2345679E+00"},
      {1.23456784999, "  1.2345678E+00"},
      {0.999998, "  9.9999800E-01"},
      {1.0000900e4, "  1.0000900E+04"},
      {std::numeric_limits<double>::quiet_NaN(), "            NaN"},
      {std::numeric_limits<double>::infinity(), "       Infinity"},
      {-std::numeric_limits<double>::infinity(), "      -Infinity"},
  };
  for (const auto& c : cases) {
    const std::string s = format_field(c.v);
    EXPECT_EQ(s, c.text) << c.v;
    EXPECT_EQ(s.size(), 15u);
  }
}

class Decrement : public ::testing::Test {
 protected:
  Accumulators acc;
  void SetUp() override {
    acc.nstep = 10;
    acc.surv.assign(30, 1.0);
  }
};

TEST_F(Decrement, RangeOfSteps) {
  survival_decrement(acc, 4, 2, 10, false);  // last column only
  survival_decrement(acc, 4, 3, 11, false);  // beyond nstep: nothing
  survival_decrement(acc, 4, 1, 4, true);
  for (int32_t t = 1; t <= 10; ++t) {
    EXPECT_EQ(acc.surv_at(2, t), t == 10 ? 0.75 : 1.0) << t;
    EXPECT_EQ(acc.surv_at(3, t), 1.0) << t;
    EXPECT_EQ(acc.surv_at(1, t), t >= 4 ? 0.75 : 1.0) << t;
  }
}

TEST_F(Decrement, ClampedAtZeroUnclampedBelow) {
  for (int i = 0; i < 3; ++i) survival_decrement(acc, 3, 1, 1, true);
  survival_decrement(acc, 3, 1, 1, true);
  survival_decrement(acc, 3, 2, 1, false);
  survival_decrement(acc, 3, 2, 1, false);
  survival_decrement(acc, 3, 2, 1, false);
  survival_decrement(acc, 3, 2, 1, false);
  const double w = 1.0 / 3.0;
  EXPECT_EQ(acc.surv_at(1, 5), 0.0);
  EXPECT_FALSE(std::signbit(acc.surv_at(1, 5)));
  EXPECT_EQ(acc.surv_at(2, 5), (((1.0 - w) - w) - w) - w);
  EXPECT_LT(acc.surv_at(2, 5), 0.0);
}

TEST_F(Decrement, WeightOfFiveHundredThousandTrials) {
  EXPECT_EQ(trial_weight(500000), 2e-06);
  survival_decrement(acc, 500000, 1, 1, false);
  EXPECT_EQ(format_field(acc.surv_at(1, 1)), "  9.9999800E-01");
  EXPECT_EQ(acc.surv_at(1, 1), 1.0 - 2e-06);
}

TEST(FateTally, SlotsOfEndCodes) {
  EXPECT_EQ(fate_slot(0), 3);
  EXPECT_EQ(fate_slot(1), 1);
  EXPECT_EQ(fate_slot(3), 4);
  EXPECT_EQ(fate_slot(4), 5);
  EXPECT_EQ(fate_slot(5), 6);

  Accumulators acc;
  init_accumulators(acc, 5, kNrbin);
  TrialState tr;
  tr.record.clear();
  tr.iend = 3;
  tr.analyze7.scav_oh = 1;  // a scavenged trial counts twice
  apply_trial(acc, 4, tr);
  finish_accumulators(acc, 4);
  EXPECT_EQ(acc.fate[2], 0.25);
  EXPECT_EQ(acc.fate[4], 0.25);
  EXPECT_EQ(acc.fate[1] + acc.fate[3] + acc.fate[5] + acc.fate[6], 0.0);
}

}  // namespace
}  // namespace radsim
