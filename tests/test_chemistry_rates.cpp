// The rules that turn a rate constant into a contact radius and a
// probability, each against its formula written out here on its own
// (Smoluchowski, Debye, the renewal sum of encounters): the rate computed
// back from what a rule derived is the rate given, to rounding, and the
// rates no radius gives are refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/chemistry_rates.hpp"

namespace radsim::chem {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNA = 6.02214076e23;

// Smoluchowski and Debye as the textbooks write them, in M^-1 s^-1: k =
// 4 pi N_A D R_eff x 1000, R_eff = -r_c / (1 - exp(r_c / sigma)), halved
// for two of one species (d[A]/dt = -2 k [A]^2).
double textbook_rate(double d_sum, double sigma, double r_c, bool same) {
  const double r_eff = r_c == 0.0 ? sigma : -r_c / (1.0 - std::exp(r_c / sigma));
  return 4.0 * kPi * kNA * d_sum * r_eff * 1000.0 / (same ? 2.0 : 1.0);
}

// The probability that a pair at r reaches sigma, from the steady
// diffusion equation in the Coulomb field: (exp(r_c/r) - 1)/(exp(r_c/sigma) - 1).
double textbook_return(double r, double sigma, double r_c) {
  return r_c == 0.0 ? sigma / r : (std::exp(r_c / r) - 1.0) / (std::exp(r_c / sigma) - 1.0);
}

// The Onsager length of two unit charges in water, e^2 / (4 pi eps0 eps kT).
double onsager(double eps, double kT) { return 2.5670127960999995e-38 / (1.1126503302995285e-10 * eps * kT); }

Chemistry pair(double da, int32_t qa, double db, int32_t qb, Permittivity p, double eps, bool same) {
  Chemistry c;
  c.species.push_back({"a", da, qa});
  c.species.push_back({"b", db, qb});
  c.medium.permittivity = p;
  c.medium.relative_permittivity = eps;
  PairReaction r;
  r.reactants = {0, same ? 0 : 1};
  c.reactions.push_back(r);
  return c;
}

TEST(ChemistryRates, EveryRuleGivesBackItsRate) {
  const double kT = 4.14198e-21;
  const double eps_static = static_permittivity_of_water();
  struct Case {
    const char* what;
    double da;
    int32_t qa;
    double db;
    int32_t qb;
    bool same;
    Permittivity permittivity;
    double eps;       // with Permittivity::constant
    RateKind kind;
    double k;         // per M and s
    double radius_nm;  // partially, given radius (0: from k_dif)
    double k_dif;     // partially, given k_dif
    double margin_nm;
    double r_c_eps;   // the eps the rule must have used (0: no Coulomb term)
  };
  const Case cases[] = {
      {"neutral pair", 4.9e-9, 0, 2.2e-9, 0, false, Permittivity::time_dependent, 0, RateKind::diffusion_controlled,
       3e10, 0, 0, 0.3, 0},
      {"neutral, one species", 2.2e-9, 0, 2.2e-9, 0, true, Permittivity::time_dependent, 0,
       RateKind::diffusion_controlled, 5.5e9, 0, 0, 0.3, 0},
      {"attractive, eps(t) static", 4.9e-9, -1, 9.5e-9, 1, false, Permittivity::time_dependent, 0,
       RateKind::diffusion_controlled, 1.5e11, 0, 0, 0.3, eps_static},
      {"attractive, constant eps", 4.9e-9, -1, 9.5e-9, 1, false, Permittivity::constant, 40,
       RateKind::diffusion_controlled, 3e11, 0, 0, 0.3, 40},
      {"repulsive, one species", 4.9e-9, -1, 4.9e-9, -1, true, Permittivity::time_dependent, 0,
       RateKind::diffusion_controlled, 5.5e9, 0, 0, 0.3, eps_static},
      {"repulsive, doubly charged", 1e-9, 2, 2e-9, 1, false, Permittivity::constant, 80,
       RateKind::diffusion_controlled, 1e9, 0, 0, 0.3, 80},
      {"charged, no drift: neutral", 4.9e-9, -1, 9.5e-9, 1, false, Permittivity::none, 0,
       RateKind::diffusion_controlled, 2.3e10, 0, 0, 0.3, 0},
      {"partially, neutral, radius", 4.9e-9, 0, 2.2e-9, 0, false, Permittivity::time_dependent, 0,
       RateKind::partially_diffusion_controlled, 1e10, 0.5, 0, 0.3, 0},
      {"partially, attractive, radius", 4.9e-9, -1, 9.5e-9, 1, false, Permittivity::time_dependent, 0,
       RateKind::partially_diffusion_controlled, 2.3e10, 0.5, 0, 0.3, eps_static},
      {"partially, repulsive, k_dif", 4.9e-9, -1, 4.9e-9, -1, true, Permittivity::time_dependent, 0,
       RateKind::partially_diffusion_controlled, 5.5e9, 0, 1e10, 0.3, eps_static},
      {"partially, tiny margin", 2.2e-9, 0, 2.2e-9, 0, true, Permittivity::none, 0,
       RateKind::partially_diffusion_controlled, 1e9, 0.4, 0, 0.001, 0},
      {"partially, near its limit", 4.9e-9, 0, 2.2e-9, 0, false, Permittivity::none, 0,
       RateKind::partially_diffusion_controlled, 0.9999 * textbook_rate(7.1e-9, 0.5e-9, 0.0, false), 0.5, 0, 0.3,
       0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Chemistry c = pair(t.da, t.qa, t.db, t.qb, t.permittivity, t.eps, t.same);
    c.medium.thermal_energy = kT;
    PairReaction& r = c.reactions[0];
    r.kind = t.kind;
    r.rate_per_M_s = t.k;
    r.radius = t.radius_nm * 1e-9;
    r.diffusion_rate_per_M_s = t.k_dif;
    r.release_margin = t.margin_nm * 1e-9;
    double sigma = 0.0, p = 0.0;
    ASSERT_EQ(derive_contact(c, r, sigma, p), "");
    const double r_c = t.r_c_eps == 0.0 ? 0.0 : t.qa * t.qb * onsager(t.r_c_eps, kT);
    const double d_sum = t.da + (t.same ? t.da : t.db);
    const double k_dif = textbook_rate(d_sum, sigma, r_c, t.same);
    if (t.kind == RateKind::diffusion_controlled) {
      EXPECT_EQ(p, 1.0);
      EXPECT_NEAR(k_dif / t.k, 1.0, 1e-12);
    } else {
      if (t.k_dif == 0.0) {
        EXPECT_EQ(sigma, t.radius_nm * 1e-9);
      } else {
        EXPECT_NEAR(k_dif / t.k_dif, 1.0, 1e-12);
      }
      // Each encounter reacts with p; one that does not ends at sigma +
      // margin, from where the pair comes back with probability q.
      const double q = textbook_return(sigma + r.release_margin, sigma, r_c);
      const double k = k_dif * p / (1.0 - (1.0 - p) * q);
      EXPECT_NEAR(k / t.k, 1.0, 1e-9);
      EXPECT_GT(p, 0.0);
      EXPECT_LE(p, 1.0);
    }
    // And the module's own inverse, the rate the engine is checked against.
    EXPECT_NEAR(contact_rate(pair_terms(c, r), sigma, p, r.release_margin) / t.k, 1.0, 1e-12);
    // derive_rates stores what derive_contact gives.
    derive_rates(c);
    EXPECT_EQ(c.reactions[0].radius, sigma);
    EXPECT_EQ(c.reactions[0].probability, p);
  }
}

TEST(ChemistryRates, RulesAgreeWithTheirLimits) {
  // One species at D against two species whose D add to 2D: the same k
  // needs twice the radius (the pair's k counts reaction events).
  Chemistry one = pair(2e-9, 0, 2e-9, 0, Permittivity::none, 0, true);
  Chemistry two = pair(2e-9, 0, 2e-9, 0, Permittivity::none, 0, false);
  double s1 = 0, s2 = 0;
  ASSERT_EQ(radius_of_rate(pair_terms(one, one.reactions[0]), 5e9, s1), "");
  ASSERT_EQ(radius_of_rate(pair_terms(two, two.reactions[0]), 5e9, s2), "");
  EXPECT_NEAR(s1 / s2, 2.0, 1e-14);
  // The time-dependent permittivity's rules use its static value, 80.19.
  EXPECT_NEAR(static_permittivity_of_water(), 80.191187, 1e-6);
  Chemistry td = pair(4.9e-9, -1, 9.5e-9, 1, Permittivity::time_dependent, 0, false);
  Chemistry st = pair(4.9e-9, -1, 9.5e-9, 1, Permittivity::constant, static_permittivity_of_water(), false);
  EXPECT_EQ(pair_terms(td, td.reactions[0]).r_c, pair_terms(st, st.reactions[0]).r_c);
  EXPECT_NEAR(pair_terms(td, td.reactions[0]).r_c, -0.6946e-9, 0.0001e-9);
  // A margin so wide that no pair comes back: one chance per pair, p = k / k_dif.
  const PairTerms neutral{7.1e-9, false, 0.0};
  double p = 0.0;
  ASSERT_EQ(probability_of_rate(neutral, 0.25 * diffusion_limited_rate(neutral, 0.5e-9), 0.5e-9, 1.0, p), "");
  EXPECT_NEAR(p, 0.25, 1e-9);
  // At the diffusion limit itself every contact reacts.
  ASSERT_EQ(probability_of_rate(neutral, diffusion_limited_rate(neutral, 0.5e-9), 0.5e-9, 0.3e-9, p), "");
  EXPECT_EQ(p, 1.0);
  // 1 - q without the cancellation near sigma, against the plain ratio.
  for (const double r_c : {-4.4e-9, -0.7e-9, 0.0, 0.7e-9, 30e-9}) {
    for (const double r : {0.5e-9 * (1 + 1e-6), 0.8e-9, 5e-9}) {
      const double u = escape_probability(r, 0.5e-9, r_c);
      EXPECT_NEAR(u, 1.0 - textbook_return(r, 0.5e-9, r_c), 1e-9 * std::fmax(u, 1e-6)) << r_c << " " << r;
      EXPECT_GE(u, 0.0);
    }
  }
}

TEST(ChemistryRates, RefusesRatesNoContactGives) {
  struct Case {
    const char* what;
    PairTerms terms;
    RateKind kind;
    double k, sigma, margin;
    const char* message;
  };
  const PairTerms attractive{14.4e-9, false, -0.6946e-9};
  const PairTerms neutral{7.1e-9, false, 0.0};
  const Case cases[] = {
      {"below the Debye limit of an attractive pair", attractive, RateKind::diffusion_controlled, 2.3e10, 0, 0,
       "is below the rate of this attractive pair at any contact radius"},
      {"a radius below 0.01 nm", neutral, RateKind::diffusion_controlled, 1e6, 0, 0,
       "below the smallest a rule derives (0.01 nm)"},
      {"nothing diffuses", PairTerms{0.0, false, 0.0}, RateKind::diffusion_controlled, 1e9, 0, 0,
       "neither species diffuses"},
      {"a rate of 0", neutral, RateKind::diffusion_controlled, 0.0, 0, 0, "must be above 0"},
      {"above the diffusion limit at its radius", neutral, RateKind::partially_diffusion_controlled, 1e11, 0.5e-9,
       0.3e-9, "is above the diffusion limit of the pair at its contact radius"},
      {"no margin", neutral, RateKind::partially_diffusion_controlled, 1e9, 0.5e-9, 0.0, "release margin of 0"},
  };
  for (const Case& c : cases) {
    double out = 0.0;
    const std::string e = c.kind == RateKind::diffusion_controlled
                              ? radius_of_rate(c.terms, c.k, out)
                              : probability_of_rate(c.terms, c.k, c.sigma, c.margin, out);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.what << ": " << e;
  }
  // Just above the Debye limit a radius exists, and gives the rate back.
  const double limit = diffusion_limited_rate(attractive, 0.0);
  double sigma = 0.0;
  ASSERT_EQ(radius_of_rate(attractive, limit * 1.001, sigma), "");
  EXPECT_NEAR(diffusion_limited_rate(attractive, sigma) / (limit * 1.001), 1.0, 1e-12);
}

}  // namespace
}  // namespace radsim::chem
