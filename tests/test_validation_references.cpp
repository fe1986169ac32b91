// The closed forms, the law of the streams' uniforms and the statistics
// that radsim validate compares runs with.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "validation/closed_forms.hpp"
#include "validation/encounter_kinetics.hpp"
#include "validation/statistics.hpp"
#include "vesk_chem_main/random/uniform_law.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim::validation {
namespace {

double deviate(int64_t iy) { return static_cast<double>(ran2_output(static_cast<int32_t>(iy))); }

TEST(UniformLaw, CountsEndExactlyWhereTheComparisonTurns) {
  // The per-step survival of the far and mid scavenging rates, the target
  // rates' reaction probabilities, a middle value and the extremes.
  for (const double p : {std::exp(-(3e8 * 1e-13)), std::exp(-(1e9 * 1e-13)),
                         1 - std::exp((-14096971.633320443) * 1e-13), 0.5, 1e-9, 0.99999}) {
    SCOPED_TRACE(p);
    const int64_t le = uniform_count_at_most(p);
    const int64_t lt = uniform_count_below(p);
    ASSERT_GT(le, 0);
    ASSERT_LT(le, kUniformValues);
    EXPECT_LE(deviate(le), p);
    EXPECT_GT(deviate(le + 1), p);
    EXPECT_LE(lt, le);
    if (lt > 0) {
      EXPECT_LT(deviate(lt), p);
    }
    EXPECT_GE(deviate(lt + 1), p);
  }
  EXPECT_EQ(uniform_count_at_most(0.0), 0);
  EXPECT_EQ(uniform_count_at_most(1.0), kUniformValues);
  EXPECT_EQ(uniform_count_below(1.0), kUniformValues);  // the deviates stop below 1
  // A probability the deviate takes exactly: <= and < differ by its iy.
  const double u = deviate(123456789);
  EXPECT_GT(uniform_count_at_most(u), uniform_count_below(u));
}

TEST(UniformLaw, NearOneTheStepAppliesNotQuiteItsProbability) {
  // Single precision spaces the deviates 6e-8 apart below 1 (and caps them
  // at 1 - 1.2e-7): the chance of a loss of 3e-5 a step is off by some
  // tenths of a percent of itself, enough to move the survival of a long
  // run by more than its standard error.
  const double p = std::exp(-(3e8 * 1e-13));
  const double ratio = (1 - uniform_at_most(p)) / (1 - p);
  EXPECT_NEAR(ratio, 1.0, 1e-2);
  EXPECT_GT(std::abs(ratio - 1.0), 1e-3);
}

TEST(ClosedForms, SeparationLawIsTheDensityAndHasTheMeanSquare) {
  const double r0 = 1e-9, sigma = 0.6e-9;
  // Simpson's rule on the density r / (r0 sigma sqrt(2 pi)) (exp(-a^2/2) - exp(-b^2/2)).
  auto density = [&](double r) {
    const double a = (r - r0) / sigma, b = (r + r0) / sigma;
    return r / (r0 * sigma * std::sqrt(2 * M_PI)) * (std::exp(-0.5 * a * a) - std::exp(-0.5 * b * b));
  };
  for (const double upto : {0.3e-9, 1e-9, 2.2e-9}) {
    const int n = 2000;
    const double h = upto / n;
    double s = density(0) + density(upto);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * density(i * h);
    EXPECT_NEAR(separation_cdf(upto, r0, sigma), s * h / 3, 1e-12);
    EXPECT_NEAR(separation_cdf(upto, r0, sigma) + separation_sf(upto, r0, sigma), 1.0, 1e-15);
  }
  // Fine bins out to where nothing is left: probabilities sum to 1 and
  // give the mean square r0^2 + 3 sigma^2, to the bins' own effect on the
  // mean square (of order h^2, 1e-7 of it here).
  std::vector<double> edges;
  const double h = 1e-12;
  for (int j = 0; j <= 12000; ++j) edges.push_back(j * h);
  const auto p = separation_bin_probabilities(edges, r0, sigma);
  double sum = 0, m2 = 0;
  for (std::size_t j = 0; j < p.size(); ++j) {
    const double mid = 0.5 * (edges[j] + edges[j + 1]);
    sum += p[j];
    m2 += p[j] * (mid * mid + h * h / 12);
  }
  EXPECT_NEAR(sum, 1.0, 1e-13);
  const double d = sigma * sigma / 2, tau = 1.0;  // 2 D tau = sigma^2
  EXPECT_NEAR(m2 / mean_squared_separation(r0, d, tau), 1.0, 1e-6);
}

TEST(ClosedForms, SampledSeparationsPassTheChiSquareTestAndAWrongWidthFails) {
  const double r0 = 1e-9, sigma = 0.5e-9;
  std::mt19937_64 gen(20240611);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> edges;
  for (int j = 0; j <= 60; ++j) edges.push_back(j * 1e-10);
  std::vector<int64_t> counts(edges.size(), 0);  // the last cell: beyond the bins
  for (int i = 0; i < 200000; ++i) {
    const double x = r0 + normal(gen), y = normal(gen), z = normal(gen);
    const double r = std::sqrt(x * x + y * y + z * z);
    std::size_t j = 0;
    while (j + 1 < edges.size() && !(r < edges[j + 1])) ++j;
    counts[j + 1 < edges.size() ? j : edges.size() - 1] += 1;
  }
  auto cells = [&](double s) {
    auto p = separation_bin_probabilities(edges, r0, s);
    p.push_back(separation_sf(edges.back(), r0, s));
    return p;
  };
  const ChiSquare right = chi_square_test(counts, cells(sigma));
  EXPECT_GT(right.p_value, 0.001) << right.statistic << " on " << right.dof;
  EXPECT_GT(right.dof, 30);
  const ChiSquare wrong = chi_square_test(counts, cells(1.02 * sigma));
  EXPECT_LT(wrong.p_value, 1e-6);
}

TEST(ClosedForms, ReactionLimitsAndTheContinuityCorrection) {
  // -zeta(1/2) / sqrt(2 pi) = 0.5825971579...
  EXPECT_NEAR(continuity_coefficient(), 0.58259715793, 1e-10);
  EXPECT_DOUBLE_EQ(corrected_radius(0.72e-9, 7.1e-9, 0.0), 0.72e-9);
  EXPECT_NEAR(corrected_radius(0.72e-9, 7.1e-9, 1e-13), 0.72e-9 - 0.5825971579 * std::sqrt(1.42e-21), 1e-20);
  // The neutral pair: R / r0 at the end, nothing at the start.
  EXPECT_NEAR(neutral_reacted_fraction(0.7e-9, 1e-9, 7e-9, 1e3), 0.7, 1e-6);
  EXPECT_EQ(neutral_reacted_fraction(0.7e-9, 1e-9, 7e-9, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(onsager_limit(0.0, 1e-9, 0.7e-9), 0.7);
  EXPECT_NEAR(onsager_limit(1e-15, 1e-9, 0.7e-9), 0.7, 1e-6);
  // Attraction helps, repulsion hinders; the outer sphere far away is no sphere.
  EXPECT_GT(onsager_limit(0.7e-9, 1.5e-9, 0.72e-9), 0.72 / 1.5);
  EXPECT_LT(onsager_limit(-0.7e-9, 1.5e-9, 0.72e-9), 0.72 / 1.5);
  EXPECT_NEAR(two_sphere_limit(0.7e-9, 1.5e-9, 0.72e-9, 1e-3), onsager_limit(0.7e-9, 1.5e-9, 0.72e-9), 1e-6);
  EXPECT_NEAR(two_sphere_limit(0.0, 1.5e-9, 0.72e-9, 3e-9),
              (1 / 1.5 - 1 / 3.0) / (1 / 0.72 - 1 / 3.0), 1e-15);
  EXPECT_NEAR(stepwise_survival(0.99, 100), std::pow(0.99, 100), 1e-15);
  EXPECT_DOUBLE_EQ(exponential_survival(2.0, 0.5), std::exp(-1.0));
}

// The target problem's exponent, and its edge: a ball of radius L leaves
// out what the B's beyond it would add, which a sum over shells finds too.
TEST(ClosedForms, TheTargetProblemAndTheEdgeOfItsBall) {
  const double c = 3e26, r = 0.5e-9, d = 2e-9, t = 1e-10;
  const double exponent = c * (4.0 / 3.0 * M_PI * r * r * r + 4.0 * M_PI * d * r * (t + 2.0 * r * std::sqrt(t / (M_PI * d))));
  EXPECT_NEAR(target_survival(c, r, d, t), std::exp(-exponent), 1e-15);
  const double s = std::sqrt(4.0 * d * t), ball = r + 2.0 * s;
  double shells = 0.0;
  const double dr = s / 2000.0;
  for (double x = ball + dr / 2; x < ball + 12 * s; x += dr) shells += 4.0 * M_PI * x * r * std::erfc((x - r) / s) * dr;
  EXPECT_NEAR(target_edge_exponent(c, r, d, t, ball), c * shells, 1e-6 * c * shells);
  EXPECT_LT(target_edge_exponent(c, r, d, t, r + 8.0 * s), 1e-25 * exponent);
}

// The partially diffusion-controlled pair's exponent from its Laplace
// transform: at p = 1 the target problem's; with a margin too wide for any
// return, p times it (only the first contact reacts); and at late times
// rising at the steady rate 4 pi D sigma P with the sqrt(t) term of a sink
// of radius sigma P. A wrong P (the first contact alone) is far off.
TEST(EncounterKinetics, TheLimitsOfItsTransformAndItsSteadyRate) {
  EncounterPair e{5e-9, 0.5e-9, 1.0, 0.3e-9};
  const double c = 1e26;
  for (const double t : {1e-12, 1e-11, 1e-10, 1e-9}) {
    const double exact = -std::log(target_survival(c, e.radius, e.diffusion, t)) / c;
    EXPECT_NEAR(encounter_volume(e, t), exact, 1e-9 * exact) << t;
  }
  EncounterPair once{5e-9, 0.5e-9, 0.3, 1.0};  // 1 m: no pair comes back by any t here
  for (const double t : {1e-12, 1e-10}) {
    const double exact = -std::log(target_survival(c, once.radius, once.diffusion, t)) / c;
    EXPECT_NEAR(encounter_volume(once, t), 0.3 * exact, 1e-8 * exact) << t;
  }
  EncounterPair partial{5e-9, 0.5e-9, 0.25, 0.3e-9};
  const double big_p = 0.25 / (1.0 - 0.75 * 0.5 / 0.8);
  EXPECT_NEAR(reaction_per_contact(partial), big_p, 1e-15);
  EXPECT_NEAR(steady_rate(partial), 4.0 * M_PI * 5e-9 * 0.5e-9 * big_p, 1e-30);
  const double t1 = 1e-7, t2 = 2e-7, a = 0.5e-9 * big_p, d = 5e-9;
  const double slope = (encounter_volume(partial, t2) - encounter_volume(partial, t1)) / (t2 - t1);
  const double sink = 4.0 * M_PI * d * a * (1.0 + 2.0 * a * (std::sqrt(t2) - std::sqrt(t1)) / (std::sqrt(M_PI * d) * (t2 - t1)));
  EXPECT_NEAR(slope, sink, 1e-5 * sink);
  EXPECT_GT(std::fabs(slope - 4.0 * M_PI * d * 0.5e-9 * 0.25), 0.4 * sink);
  // More nodes of the contour change nothing that a run could see.
  EXPECT_NEAR(encounter_volume(partial, 1e-10, 48), encounter_volume(partial, 1e-10, 32),
              1e-9 * encounter_volume(partial, 1e-10, 32));
}

TEST(Statistics, ChiSquareOfAKnownTableAndThePoolingOfSmallCells) {
  // A die thrown 88 times: chi-square 2.0 on 5 degrees of freedom.
  const std::vector<double> fair(6, 1.0 / 6);
  const ChiSquare t = chi_square_test({16, 18, 16, 14, 12, 12}, fair);
  EXPECT_NEAR(t.statistic, 2.0, 1e-12);
  EXPECT_EQ(t.dof, 5);
  EXPECT_NEAR(t.p_value, 0.8491450360846096, 1e-9);
  // Cells of an expected 2 each pool into threes (6 each), the rest into the last.
  const std::vector<double> small(8, 1.0 / 8);
  const ChiSquare pooled = chi_square_test({2, 2, 2, 2, 2, 2, 2, 2}, small);
  EXPECT_EQ(pooled.cells, 2);
  EXPECT_NEAR(pooled.statistic, 0.0, 1e-12);
  // Everything where the reference allows nothing.
  EXPECT_LT(chi_square_test({0, 0, 11}, {0.5, 0.5, 0.0}).p_value, 1e-3);
}

TEST(Statistics, BinnedMeanZAndBinomialErrors) {
  const MeanEstimate m = binned_mean({1, 2, 1}, {1.0, 2.0, 3.0});
  EXPECT_DOUBLE_EQ(m.mean, 2.0);
  EXPECT_EQ(m.counted, 4);
  EXPECT_NEAR(m.se, std::sqrt((2.0 / 3.0) / 4.0), 1e-15);
  EXPECT_DOUBLE_EQ(binomial_se(0.25, 300), std::sqrt(0.25 * 0.75 / 300));
  EXPECT_DOUBLE_EQ(z_score(0.52, 0.5, 0.01), (0.52 - 0.5) / 0.01);
  EXPECT_EQ(z_score(0.5, 0.5, 0.0), 0.0);
  EXPECT_TRUE(std::isinf(z_score(0.6, 0.5, 0.0)));
}

}  // namespace
}  // namespace radsim::validation
