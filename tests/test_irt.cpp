// Independent reaction times (src/irt/): each reaction-time law against its
// exact distribution function (Kolmogorov-Smirnov), two ways of drawing one
// law against each other, isolated pairs, the target problem and
// first-order decay through the trial model against exact theory, the
// charged pairs' Debye law against the radial Smoluchowski equation, the
// cut-off, refusals, and the same bytes on any split of the trials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engines/per_trial.hpp"
#include "irt/laws.hpp"
#include "irt/model.hpp"
#include "validation/chemistry_build.hpp"
#include "many_particle/observables.hpp"
#include "trial_models/registry.hpp"
#include "validation/closed_forms.hpp"
#include "validation/smoluchowski.hpp"

namespace radsim::test {
namespace {

constexpr double kNm = 1e-9, kPs = 1e-12;

// ---------------------------------------------------------------------------
// The references of the tests, written apart from the code they check.

// exp(z^2) erfc(z): in long double below 5, Laplace's continued fraction
// 1 / (sqrt(pi) (z + (1/2) / (z + 1 / (z + (3/2) / (z + ...))))) above.
double reference_erfcx(double z) {
  if (z < 5.0) {
    const long double zl = z;
    return static_cast<double>(std::exp(zl * zl) * std::erfc(zl));
  }
  double k = z;
  for (int n = 80; n >= 1; --n) k = z + (0.5 * n) / k;
  return 1.0 / (std::sqrt(M_PI) * k);
}

// Smoluchowski: the fraction of pairs at r0 > R, relative diffusion d,
// that have met R by time t.
double smoluchowski(double radius, double r0, double d, double t) {
  if (!(t > 0.0)) return 0.0;
  return radius / r0 * std::erfc((r0 - radius) / std::sqrt(4.0 * d * t));
}

// The radiation boundary condition's reacted fraction by t, with phi the
// probability of reacting at all from contact and alpha = (1 + kappa R /
// d) / R: (R / r0) phi [erfc(y) - exp(alpha (r0 - R) + alpha^2 d t)
// erfc(y + alpha sqrt(d t))], the exponential and erfc taken together.
double radiation(double radius, double r0, double d, double phi, double alpha, double t) {
  if (!(t > 0.0)) return 0.0;
  const double y = (r0 - radius) / std::sqrt(4.0 * d * t);
  const double z = y + alpha * std::sqrt(d * t);
  return radius / r0 * phi * (std::erfc(y) - std::exp(-y * y) * reference_erfcx(z));
}

// Debye's effective distance, and phi of a contact probability p with the
// release margin m (a failed contact releases the pair at R + m, from
// where it returns with probability r_eff(R) / r_eff(R + m)).
double effective(double l, double r) { return l == 0.0 ? r : l / (std::exp(l / r) - 1.0); }
double phi_of(double p, double radius, double margin, double l) {
  const double back = effective(l, radius) / effective(l, radius + margin);
  return p / (1.0 - (1.0 - p) * back);
}

// The Kolmogorov-Smirnov distance of the times drawn (kNever for none by
// the end) from the distribution function F on [0, t_end]: the largest
// gap between F and the fraction drawn by each time, on either side of
// each time drawn (F continuous but for an atom at 0, where the pairs in
// contact react at once); the level of F at t_end counts too (the atom
// beyond it is the draws that never come).
double ks_distance(std::vector<double> t, const std::function<double(double)>& F, double t_end) {
  std::sort(t.begin(), t.end());
  const double n = static_cast<double>(t.size());
  double d = 0.0;
  std::size_t i = 0;
  while (i < t.size() && t[i] <= t_end) {
    const double at = t[i];
    const double before = static_cast<double>(i) / n;
    while (i < t.size() && t[i] == at) ++i;
    const double f = F(at);
    d = std::max({d, std::fabs(static_cast<double>(i) / n - f), std::fabs(before - (at > 0.0 ? f : 0.0))});
  }
  d = std::max(d, std::fabs(static_cast<double>(i) / n - F(t_end)));
  return d;
}

// Two samples' Kolmogorov-Smirnov distance over [0, t_end].
double ks_two_samples(std::vector<double> a, std::vector<double> b, double t_end) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
  std::size_t i = 0, j = 0;
  double d = 0.0;
  while ((i < a.size() && a[i] <= t_end) || (j < b.size() && b[j] <= t_end)) {
    const double ta = i < a.size() ? a[i] : irt::kNever, tb = j < b.size() ? b[j] : irt::kNever;
    const double t = std::min(ta, tb);
    while (i < a.size() && a[i] == t) ++i;
    while (j < b.size() && b[j] == t) ++j;
    d = std::max(d, std::fabs(static_cast<double>(i) / na - static_cast<double>(j) / nb));
  }
  return d;
}

// sqrt(n) D of the Kolmogorov distribution beyond which a sample of the
// law lies with probability 0.001 (larger than any restricted range's).
constexpr double kKsCritical = 1.95;

// ---------------------------------------------------------------------------
// The functions of the laws.

TEST(IrtLaws, TheScaledErrorFunctionAndItsRootKeepTheirDigits) {
  // exp(x^2) erfc(x) and 1 - exp(x^2) erfc(x), computed to 40 digits with
  // an arbitrary-precision library.
  struct Value {
    double x, erfcx, one_minus;
  };
  const Value values[] = {{0.0, 1.0, 0.0},
                          {1e-8, 0.99999998871620842904, 1.1283791570955126491e-8},
                          {0.001, 0.99887262008115140863, 0.0011273799188485913721},
                          {0.3, 0.73459933456765514229, 0.26540066543234485771},
                          {0.49, 0.6208533902739280467, 0.3791466097260719533},
                          {0.5, 0.61569034419292587487, 0.38430965580707412513},
                          {1.0, 0.42758357615580700441, 0.57241642384419299559},
                          {2.5, 0.21080636406114358065, 0.78919363593885641935},
                          {7.0, 0.07980005432915293349, 0.92019994567084706651},
                          {25.9, 0.021767181150738211369, 0.97823281884926178863},
                          {26.0, 0.021683584850562906616, 0.97831641514943709338},
                          {40.0, 0.014100335983377813625, 0.98589966401662218638},
                          {1e3, 0.0005641893014533876542, 0.99943581069854661235},
                          {1e6, 5.6418958354747419216e-7, 0.99999943581041645253}};
  for (const Value& v : values) {
    // A few units in the last place.
    EXPECT_NEAR(irt::erfcx(v.x), v.erfcx, 1e-15 * v.erfcx) << v.x;
    EXPECT_NEAR(irt::one_minus_erfcx(v.x), v.one_minus, 1e-15 * v.one_minus + 1e-300) << v.x;
    if (v.x > 0.0) {
      EXPECT_NEAR(irt::erfcx_root(v.one_minus, v.erfcx), v.x, 4e-15 * v.x) << v.x;
    }
  }
  // The root of every w, from either form it is given in.
  for (double x = 1e-6; x < 1e5; x *= 1.37) {
    const double e = irt::erfcx(x), w = irt::one_minus_erfcx(x);
    EXPECT_NEAR(irt::erfcx_root(w, e), x, 1e-13 * x) << x;
  }
  EXPECT_EQ(irt::erfcx_root(0.0, 1.0), 0.0);
  EXPECT_EQ(irt::erfcx_root(1.0, 0.0), irt::kNever);
}

// One law of pair_time and the exact distribution function of its times.
struct LawCase {
  const char* name;
  irt::PairLaw law;
  double r0;
  double t_end;
  std::function<double(double)> cdf;
};

std::vector<double> draw(const irt::PairLaw& L, double r0, double c1, double t_end, int n, uint64_t trial,
                         irt::Spread spread = irt::Spread::by_meeting) {
  PhiloxStream s(2027, trial);
  std::vector<double> t(static_cast<std::size_t>(n));
  for (double& v : t) v = irt::pair_time(L, r0, c1, 0.0, t_end, s, spread);
  return t;
}

TEST(IrtLaws, EachPairLawAgainstItsDistributionFunction) {
  const double R = 0.5 * kNm, m = 0.3 * kNm, d = 1e-8;
  const double l_attract = -0.71 * kNm, l_repel = 0.71 * kNm;
  const double p = 0.3;
  const double phi = phi_of(p, R, m, 0.0), alpha = 1.0 / (R * (1.0 - phi));
  const double re_a = effective(l_attract, R);
  const double phi_a = phi_of(p, R, m, l_attract), alpha_a = 1.0 / (re_a * (1.0 - phi_a));
  const double t_long = 1e-6, t_short = 2e-10;
  const std::vector<LawCase> cases = {
      {"diffusion-controlled, near", irt::make_pair_law(0, R, d, 1.0, m, 0.0), 0.8 * kNm, t_long,
       [&](double t) { return smoluchowski(R, 0.8 * kNm, d, t); }},
      {"diffusion-controlled, far", irt::make_pair_law(0, R, d, 1.0, m, 0.0), 4.0 * kNm, t_long,
       [&](double t) { return smoluchowski(R, 4.0 * kNm, d, t); }},
      {"diffusion-controlled, cut at the end", irt::make_pair_law(0, R, d, 1.0, m, 0.0), 1.5 * kNm, t_short,
       [&](double t) { return smoluchowski(R, 1.5 * kNm, d, t); }},
      {"partially diffusion-controlled", irt::make_pair_law(0, R, d, p, m, 0.0), 1.0 * kNm, t_long,
       [&](double t) { return radiation(R, 1.0 * kNm, d, phi, alpha, t); }},
      {"partially diffusion-controlled, cut at the end", irt::make_pair_law(0, R, d, p, m, 0.0), 0.7 * kNm, t_short,
       [&](double t) { return radiation(R, 0.7 * kNm, d, phi, alpha, t); }},
      {"partially diffusion-controlled, in contact at the start", irt::make_pair_law(0, R, d, p, m, 0.0),
       0.4 * kNm, t_long, [&](double t) { return p + (1.0 - p) * radiation(R, R + m, d, phi, alpha, t); }},
      {"charged, attracting", irt::make_pair_law(0, R, d, 1.0, m, l_attract), 2.0 * kNm, t_long,
       [&](double t) { return smoluchowski(re_a, effective(l_attract, 2.0 * kNm), d, t); }},
      {"charged, repelling", irt::make_pair_law(0, R, d, 1.0, m, l_repel), 1.0 * kNm, t_long,
       [&](double t) { return smoluchowski(effective(l_repel, R), effective(l_repel, 1.0 * kNm), d, t); }},
      {"charged, attracting, partially diffusion-controlled", irt::make_pair_law(0, R, d, p, m, l_attract),
       1.5 * kNm, t_long,
       [&](double t) { return radiation(re_a, effective(l_attract, 1.5 * kNm), d, phi_a, alpha_a, t); }},
  };
  const int n = 20000;
  uint64_t trial = 1;
  for (const LawCase& k : cases) {
    const std::vector<double> t = draw(k.law, k.r0, 0.0, k.t_end, n, trial++);
    const double ks = std::sqrt(static_cast<double>(n)) * ks_distance(t, k.cdf, k.t_end);
    EXPECT_LT(ks, kKsCritical) << k.name;
    // The law is not a trivial one here: some pairs react, some do not.
    const double reacted =
        static_cast<double>(std::count_if(t.begin(), t.end(), [](double v) { return v < irt::kNever; }));
    EXPECT_GT(reacted, 0.02 * n) << k.name;
    EXPECT_LT(reacted, 0.98 * n) << k.name;
    std::printf("%s: sqrt(n) D = %.3f, reacted %.4f (exact %.4f)\n", k.name, ks, reacted / n, k.cdf(k.t_end));
  }
  // The charged laws meet at all with Onsager's exact probability.
  for (const double r0 : {0.6 * kNm, 2.0 * kNm, 10.0 * kNm}) {
    for (const double l : {l_attract, l_repel}) {
      const irt::PairLaw L = irt::make_pair_law(0, R, d, 1.0, m, l);
      const double meets = L.radius_eff / irt::effective_distance(l, r0);
      // onsager_limit takes rc > 0 as attraction.
      EXPECT_NEAR(meets, validation::onsager_limit(-l, r0, R), 1e-14) << r0 << " " << l;
    }
  }
}

TEST(IrtLaws, TheSpreadOfAnOlderPartnerGivesOneLawEitherWay) {
  // A product made at t_ref meets a partner whose position was known a
  // while before: the separation spreads by the partner's diffusion first.
  // Drawn by the meeting over the whole clock, and by the three deviates
  // of the spread, the times are two samples of one law.
  const double R = 0.5 * kNm, d = 1e-8;
  struct Spreading {
    const char* name;
    irt::PairLaw law;
    double r0, c1;
  };
  const Spreading cases[] = {
      {"diffusion-controlled", irt::make_pair_law(0, R, d, 1.0, 0.3 * kNm, 0.0), 1.2 * kNm, 0.5 * kNm * kNm},
      {"diffusion-controlled, spread far", irt::make_pair_law(0, R, d, 1.0, 0.3 * kNm, 0.0), 0.9 * kNm,
       4.0 * kNm * kNm},
      {"partially diffusion-controlled", irt::make_pair_law(0, R, d, 0.2, 0.3 * kNm, 0.0), 1.0 * kNm,
       1.0 * kNm * kNm},
  };
  const int n = 20000;
  uint64_t trial = 100;
  for (const Spreading& k : cases) {
    const std::vector<double> a = draw(k.law, k.r0, k.c1, 1e-6, n, trial++, irt::Spread::by_meeting);
    const std::vector<double> b = draw(k.law, k.r0, k.c1, 1e-6, n, trial++, irt::Spread::direct);
    const double ks = std::sqrt(0.5 * n) * ks_two_samples(a, b, 1e-6);
    EXPECT_LT(ks, kKsCritical) << k.name;
    std::printf("%s: sqrt(n/2) D = %.3f\n", k.name, ks);
    // The spread matters: the pair without it has another law.
    const std::vector<double> none = draw(k.law, k.r0, 0.0, 1e-6, n, trial++);
    EXPECT_GT(std::sqrt(0.5 * n) * ks_two_samples(a, none, 1e-6), 3.0 * kKsCritical) << k.name;
  }
}

TEST(IrtLaws, TheCutOffIsWhereThePairsProbabilityFallsBelowItsBound) {
  const double R = 0.5 * kNm, d = 1.4e-8, c = d * 1e-6;
  for (const double l : {0.0, -0.71 * kNm, 0.71 * kNm}) {
    for (const double eps : {1e-9, 1e-4}) {
      const irt::PairLaw L = irt::make_pair_law(0, R, d, 1.0, 0.3 * kNm, l);
      const double reach = irt::cutoff_distance(L, c, eps);
      const auto bound = [&](double r) {
        return smoluchowski(effective(l, R), effective(l, r), d, c / d);
      };
      EXPECT_LE(bound(reach), eps * (1.0 + 1e-9)) << l << " " << eps;
      EXPECT_GE(bound(reach * (1.0 - 1e-9)), eps * (1.0 - 1e-6)) << l << " " << eps;
      EXPECT_GT(reach, std::sqrt(4.0 * c)) << l << " " << eps;  // beyond where the pair diffuses by then
    }
  }
  EXPECT_EQ(irt::cutoff_distance(irt::make_pair_law(0, R, d, 1.0, 0.0, 0.0), c, 0.0), irt::kNever);
}

TEST(IrtLaws, FirstOrderTimesAreExponential) {
  const double k = 3e9, t0 = 2e-12, t_end = 1e-9;
  PhiloxStream s(5, 1);
  const int n = 20000;
  std::vector<double> t(static_cast<std::size_t>(n));
  for (double& v : t) {
    v = irt::exponential_time(t0, k, s.next());
    if (v > t_end) v = irt::kNever;
  }
  const auto cdf = [&](double x) { return x <= t0 ? 0.0 : -std::expm1(-k * (x - t0)); };
  EXPECT_LT(std::sqrt(static_cast<double>(n)) * ks_distance(t, cdf, t_end), kKsCritical);
  EXPECT_EQ(irt::exponential_time(t0, 0.0, 0.5), irt::kNever);
}

// ---------------------------------------------------------------------------
// Through the trial model.

// The chemistries of these tests, run by independent reaction times.
struct Build : validation::ChemistryBuild {
  Build(double end_ps, const std::vector<double>& report_ps) : ChemistryBuild(end_ps, report_ps) {
    c.method = chem::Method::irt;
  }
};

RunConfig config_of(const chem::Chemistry& c, int32_t trials, uint64_t seed = 11) {
  RunConfig cfg;
  cfg.model.chemistry = c;
  cfg.model.run.trials = trials;
  cfg.model.run.seed = seed;
  cfg.model.run.streams = Streams::per_trial;
  return cfg;
}

Observables irt_run(const RunConfig& cfg, int32_t first, int32_t last, int32_t threads, IrtOptions options = {},
                    const std::function<void(const TrialRecord&)>& each = {}) {
  const IrtModel model(cfg, options);
  Observables obs = model.observables();
  run_trials_per_trial(model, obs, cfg.model.run.seed, first, last, threads,
                       [&](int32_t, const TrialRecord& r, uint64_t) {
                         if (each) each(r);
                       });
  obs.finish(cfg.model.run.trials);
  return obs;
}

// A fraction of trials against its exact value, within 4 of its standard
// errors under that value.
void expect_fraction(double got, double exact, int32_t trials, const std::string& what) {
  const double se = std::sqrt(exact * (1.0 - exact) / trials);
  EXPECT_LE(std::fabs(got - exact), 4.0 * se + 1e-12) << what << ": " << got << " against " << exact;
}

// Two A-B pairs of one law apart, seen through the reaction counter: a
// neutral pair (Smoluchowski), one of one species (relative diffusion 2 D),
// a partially diffusion-controlled one (the radiation closed form), and a
// pair started in contact.
TEST(Irt, AnIsolatedPairReactsAsTheoryHasIt) {
  struct PairCase {
    const char* name;
    bool one_species;
    double da, db, r0_nm, p;
  };
  const double R = 0.5 * kNm, m = 0.3 * kNm;
  const PairCase cases[] = {
      {"A + B, diffusion-controlled", false, 3e-9, 2e-9, 1.5, 1.0},
      {"A + A, diffusion-controlled: the factor 2", true, 2.5e-9, 2.5e-9, 1.5, 1.0},
      {"A + B, partially diffusion-controlled", false, 3e-9, 2e-9, 1.0, 0.25},
      {"A + B, in contact at the start", false, 3e-9, 2e-9, 0.3, 0.25},
  };
  const std::vector<double> report_ps = {6.0, 51.0, 201.0, 1001.0, 100001.0};
  for (const PairCase& k : cases) {
    Build b(100001.0, report_ps);
    const int32_t a = b.species("A", k.da);
    const int32_t bb = k.one_species ? a : b.species("B", k.db);
    b.reaction(a, bb, {}, R / kNm, k.p);
    b.point(a, {0.0, 0.0, 0.0});
    b.point(bb, {k.r0_nm, 0.0, 0.0});
    const int32_t trials = 20000;
    const Observables obs = irt_run(config_of(b.c, trials, 3), 1, trials, 4);
    const auto& reactions = obs.get<mp::TallyMoments>("reaction_counts");
    const double d = k.da + k.db, r0 = k.r0_nm * kNm;
    const double phi = phi_of(k.p, R, m, 0.0), alpha = 1.0 / (R * (1.0 - phi));
    for (std::size_t t = 0; t < report_ps.size(); ++t) {
      const double tau = b.c.report_times[t] - b.c.stepping.first_time;
      double exact;
      if (r0 <= R) {
        exact = k.p + (1.0 - k.p) * radiation(R, R + m, d, phi, alpha, tau);
      } else if (k.p < 1.0) {
        exact = radiation(R, r0, d, phi, alpha, tau);
      } else {
        exact = smoluchowski(R, r0, d, tau);
      }
      expect_fraction(reactions.mean(0, t), exact, trials,
                      std::string(k.name) + " at " + std::to_string(tau / kPs) + " ps");
    }
  }
}

// One static A among B's at concentration c (a Poisson number uniform in a
// ball about it), A + B -> nothing at R: the B's are independent, so A
// survives to t with exactly exp(-c [4/3 pi R^3 + 4 pi D R (t + 2 R
// sqrt(t / (pi D)))]), for independent reaction times as for the
// many-particle engine (the ball's edge, 8 sqrt(4 D t) beyond R, changes
// the exponent by less than 1e-12).
TEST(Irt, TheTargetProblemIsExact) {
  const double d = 2e-9, radius = 0.5 * kNm, conc = 0.36e27;
  const double judged = 100.0 * kPs;
  const double ball = radius + 8.0 * std::sqrt(4.0 * d * judged);
  const double mean_b = conc * 4.0 / 3.0 * M_PI * ball * ball * ball;
  Build b(101.0, {1.5, 5.0, 21.0, 101.0});
  const int32_t a = b.species("A", 0.0), bb = b.species("B", d);
  b.reaction(a, bb, {}, radius / kNm);
  b.point(a, {0.0, 0.0, 0.0});
  b.sphere(bb, ball / kNm, 0, mean_b);
  const int32_t trials = 4000;
  const Observables obs = irt_run(config_of(b.c, trials), 1, trials, 4);
  const auto& counts = obs.get<mp::TallyMoments>("species_counts");
  for (std::size_t k = 0; k < b.c.report_times.size(); ++k) {
    const double t = b.c.report_times[k] - b.c.stepping.first_time;
    const double exact = std::exp(-conc * (4.0 / 3.0 * M_PI * radius * radius * radius +
                                           4.0 * M_PI * d * radius * (t + 2.0 * radius * std::sqrt(t / (M_PI * d)))));
    expect_fraction(counts.mean(static_cast<std::size_t>(a), k), exact, trials, std::to_string(t / kPs) + " ps");
  }
  EXPECT_GT(mean_b, 200.0);
}

// X decays to Y at k (everywhere); a static Z inside a target reacts there
// at k_t (a hit), a static W outside it decays at k_w by a reaction of the
// region outside targets, and a static V inside the target does not.
TEST(Irt, FirstOrderDecayAndTargetHitsAsTheoryHasThem) {
  const double k = 2e9, k_t = 5e9, k_w = 1e10;
  Build b(1001.0, {11.0, 101.0, 501.0, 1001.0});
  const int32_t x = b.species("X", 3e-9), y = b.species("Y", 3e-9), z = b.species("Z", 0.0), w = b.species("W", 0.0),
                v = b.species("V", 0.0);
  b.first_order(x, k, {y});
  b.first_order(w, k_w, {}, chem::Region::outside_targets);
  b.first_order(v, k_w, {}, chem::Region::outside_targets);
  chem::Target target;
  target.name = "dna";
  target.shape.radius = 1.0 * kNm;
  target.shape.half_length = 5.0 * kNm;
  target.slowing = {1.0, 1.0, 1.0, 1.0, 1.0};
  target.rate = {0.0, 0.0, k_t, 0.0, 0.0};
  target.products = {{}, {}, {}, {}, {}};
  b.c.targets.push_back(target);
  b.sphere(x, 3.0, 10);
  b.point(z, {0.0, 0.0, 1.0});
  b.point(w, {0.0, 4.0, 0.0});
  b.point(v, {0.0, 0.5, 0.0});
  const int32_t trials = 4000;
  const Observables obs = irt_run(config_of(b.c, trials), 1, trials, 4);
  const auto& counts = obs.get<mp::TallyMoments>("species_counts");
  const auto& reactions = obs.get<mp::TallyMoments>("reaction_counts");
  for (std::size_t t = 0; t < b.c.report_times.size(); ++t) {
    const double tau = b.c.report_times[t] - b.c.stepping.first_time;
    const std::string at = " at " + std::to_string(tau / kPs) + " ps";
    expect_fraction(counts.mean(static_cast<std::size_t>(x), t) / 10.0, std::exp(-k * tau), 10 * trials, "X" + at);
    EXPECT_EQ(counts.sum(static_cast<std::size_t>(x), t) + counts.sum(static_cast<std::size_t>(y), t), 10 * trials)
        << at;
    expect_fraction(counts.mean(static_cast<std::size_t>(z), t), std::exp(-k_t * tau), trials, "Z" + at);
    expect_fraction(counts.mean(static_cast<std::size_t>(w), t), std::exp(-k_w * tau), trials, "W" + at);
    EXPECT_EQ(counts.mean(static_cast<std::size_t>(v), t), 1.0) << at;
    EXPECT_EQ(reactions.sum(0, t), 10 * trials - counts.sum(static_cast<std::size_t>(x), t)) << at;
  }
  const auto& hits = obs.get<mp::TallyMoments>("target_hits");
  const double tau = b.c.end_time - b.c.stepping.first_time;
  expect_fraction(hits.mean(0, static_cast<std::size_t>(z)), -std::expm1(-k_t * tau), trials, "hits of Z");
  EXPECT_EQ(hits.mean(0, static_cast<std::size_t>(x)), 0.0);
}

// A + B -> C, C + D -> E, A + D -> nothing: every trial's counts are those
// of its reactions, and the products react.
chem::Chemistry products_chain() {
  Build b(3000.0, {5.0, 30.0, 100.0, 300.0, 3000.0});
  const int32_t a = b.species("A", 4e-9), bb = b.species("B", 2e-9), c = b.species("C", 3e-9), d = b.species("D", 1e-9),
                e = b.species("E", 1e-9);
  b.reaction(a, bb, {c}, 0.6);
  b.reaction(c, d, {e}, 0.5, 0.5);
  b.reaction(a, d, {}, 0.4);
  b.sphere(a, 3.0, 4);
  b.sphere(bb, 3.0, 4);
  b.sphere(d, 3.0, 3);
  return b.c;
}

TEST(Irt, EveryTrialsCountsAreThoseOfItsReactions) {
  const chem::Chemistry c = products_chain();
  const mp::Tables t = mp::make_tables(c);
  int64_t made = 0;
  int32_t seen = 0;
  irt_run(config_of(c, 1000), 1, 1000, 2, {}, [&](const TrialRecord& r) {
    ++seen;
    for (int32_t k = 0; k < t.ntimes; ++k) {
      const auto n = [&](int32_t s) { return r.tallies[t.count_at(k, s)]; };
      const auto x = [&](int32_t q) { return r.tallies[t.reactions_at(k, q)]; };
      EXPECT_EQ(n(0), 4 - x(0) - x(2));
      EXPECT_EQ(n(1), 4 - x(0));
      EXPECT_EQ(n(2), x(0) - x(1));
      EXPECT_EQ(n(3), 3 - x(1) - x(2));
      EXPECT_EQ(n(4), x(1));
      if (k > 0) {
        for (int32_t q = 0; q < 3; ++q) EXPECT_GE(x(q), r.tallies[t.reactions_at(k - 1, q)]);
      }
    }
    made += r.tallies[t.reactions_at(t.ntimes - 1, 1)];
  });
  EXPECT_EQ(seen, 1000);
  EXPECT_GT(made, 50);  // C + D -> E: the products react
}

std::string summary_of(const Observables& obs, int64_t trials) {
  nlohmann::ordered_json j;
  obs.summarise(j, trials);
  return j.dump();
}

// Ion pairs in Gaussians: charged and neutral laws, products and their
// partners.
chem::Chemistry ion_pairs() {
  Build b(1e6, {2.0, 10.0, 100.0, 1e4, 1e6});
  const int32_t e = b.species("e_aq", 4.9e-9, -1), oh = b.species("OH", 2.8e-9), h3o = b.species("H3O+", 9.0e-9, 1),
                h = b.species("H", 7.0e-9), ohm = b.species("OH-", 5.3e-9, -1), h2o2 = b.species("H2O2", 2.3e-9),
                h2 = b.species("H2", 4.8e-9);
  b.reaction(e, h3o, {h}, 0.5);
  b.reaction(e, oh, {ohm}, 0.55);
  b.reaction(oh, oh, {h2o2}, 0.5);
  b.reaction(h3o, ohm, {}, 0.45);
  b.reaction(e, e, {h2, ohm, ohm}, 0.5);
  b.reaction(e, h, {h2, ohm}, 0.55);
  b.reaction(oh, h, {}, 0.43, 0.5);
  b.c.medium.permittivity = chem::Permittivity::constant;
  for (int k = 0; k < 3; ++k) {
    chem::StartEntry g;
    g.placement = chem::Placement::gaussian;
    g.count = 3;
    g.species = k == 0 ? e : (k == 1 ? oh : h3o);
    g.rms = (k == 0 ? 4.0 : 1.5) * kNm;
    b.c.start.push_back(g);
  }
  return b.c;
}

TEST(Irt, TheSameObservablesOnAnySplit) {
  const chem::Chemistry c = ion_pairs();
  const RunConfig cfg = config_of(c, 300);
  const std::string one = summary_of(irt_run(cfg, 1, 300, 1), 300);
  EXPECT_EQ(summary_of(irt_run(cfg, 1, 300, 4), 300), one) << "4 threads";

  // Ranges saved and added to a fresh set, as a merge does.
  const IrtModel model(cfg);
  Observables merged = model.observables();
  for (const auto& range : {std::pair{1, 101}, std::pair{102, 250}, std::pair{251, 300}}) {
    Observables part = irt_run(cfg, range.first, range.second, 3);
    nlohmann::json record;
    part.save(record);
    ASSERT_EQ(merged.check_saved(record, range.second - range.first + 1), "");
    merged.add_saved(record, 300);
  }
  merged.finish(300);
  EXPECT_EQ(summary_of(merged, 300), one) << "merged";

  // A trial run alone, again, is the same record: its stream is its own.
  std::vector<std::vector<int64_t>> want;
  irt_run(cfg, 1, 40, 2, {}, [&](const TrialRecord& r) { want.push_back(r.tallies); });
  const auto trial = model.new_trial();
  for (int64_t k = 40; k >= 1; k -= 13) {
    bool more = trial->start(cfg.model.run.seed, k);
    while (more) more = trial->step();
    EXPECT_EQ(trial->record().tallies, want[static_cast<std::size_t>(k - 1)]) << "trial " << k;
  }
  // The trials react: the test compares something.
  const auto& counts = merged.get<mp::TallyMoments>("species_counts");
  EXPECT_LT(counts.mean(0, 4), 2.5);
}

// The product pairs' spread drawn either way, and the cut-off against no
// cut-off: each pair of runs two samples of one law (the cut-off leaves
// out pairs whose probability by the end is below 1e-9 each).
TEST(Irt, WaysOfDrawingTheSameLawAgree) {
  chem::Chemistry c = ion_pairs();
  const int32_t trials = 3000;
  const auto counts_of = [&](const chem::Chemistry& ch, IrtOptions o, uint64_t seed) {
    const Observables obs = irt_run(config_of(ch, trials, seed), 1, trials, 4, o);
    return obs.get<mp::TallyMoments>("species_counts");
  };
  const auto agree = [&](const mp::TallyMoments& x, const mp::TallyMoments& y, const std::string& what) {
    double largest = 0.0;
    for (std::size_t s = 0; s < x.rows(); ++s) {
      for (std::size_t t = 0; t < x.columns(); ++t) {
        const double se = std::hypot(x.standard_error(s, t), y.standard_error(s, t));
        if (se == 0.0) {
          EXPECT_EQ(x.mean(s, t), y.mean(s, t)) << what;
          continue;
        }
        const double z = (x.mean(s, t) - y.mean(s, t)) / se;
        EXPECT_LE(std::fabs(z), 4.0) << what << ": " << x.row_names()[s] << " at report " << t;
        largest = std::max(largest, std::fabs(z));
      }
    }
    std::printf("%s: largest |z| %.2f\n", what.c_str(), largest);
  };
  IrtOptions direct;
  direct.spread = irt::Spread::direct;
  agree(counts_of(c, {}, 5), counts_of(c, direct, 6), "the spread by the meeting and directly");

  // The cut-off is active where the end comes before the pairs diffuse
  // across the start: 100 ps, and spurs 40 nm apart.
  Build b(100.0, {10.0, 100.0});
  b.c = ion_pairs();
  b.c.end_time = 100.0 * kPs;
  b.c.report_times = {10.0 * kPs, 100.0 * kPs};
  chem::Chemistry far = b.c;
  for (chem::StartEntry& e : far.start) e.count = 1;
  for (int k = 0; k < 3; ++k) {
    chem::StartEntry e = far.start[static_cast<std::size_t>(k)];
    e.centre = {40.0 * kNm, 0.0, 0.0};
    far.start.push_back(e);
  }
  IrtOptions none;
  none.cutoff_probability = 0.0;
  agree(counts_of(far, {}, 7), counts_of(far, none, 8), "a cut-off of 1e-9 and none");
  // The cut-off leaves pairs out: fewer are drawn with it.
  const IrtModel with(config_of(far, 1)), without(config_of(far, 1), none);
  irt::IrtTrial a(with.tables()), z(without.tables());
  int64_t drawn_with = 0, drawn_without = 0;
  for (int64_t k = 1; k <= 20; ++k) {
    for (irt::IrtTrial* tr : {&a, &z}) {
      bool more = tr->start(1, k);
      while (more) more = tr->step();
    }
    drawn_with += a.pairs_drawn();
    drawn_without += z.pairs_drawn();
  }
  EXPECT_LT(drawn_with, drawn_without);
}

// The charged pairs' law (Debye's effective distances) against the exact
// radial Smoluchowski-Debye solution of an isolated pair at a constant
// permittivity: exact in the limit, off by the amount docs/IRT.md gives at
// finite times.
TEST(Irt, TheDebyeLawOfChargedPairsAgainstTheRadialEquation) {
  const double R = 0.5 * kNm, d = 1.39e-8;
  chem::Medium m;
  m.permittivity = chem::Permittivity::constant;
  m.relative_permittivity = 80.0;
  const double rc = irt::static_onsager_length(m);
  const std::vector<double> times = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6};
  struct Charged {
    const char* name;
    double l, r0, most;  // most: the largest |difference| allowed
  };
  const Charged cases[] = {{"attracting from 1 nm", -rc, 1.0 * kNm, 0.02},
                           {"attracting from 3 nm", -rc, 3.0 * kNm, 0.003},
                           {"repelling from 1 nm", rc, 1.0 * kNm, 0.01}};
  for (const Charged& k : cases) {
    validation::SmoluchowskiPair pair;
    pair.diffusion = d;
    pair.reaction_radius = R;
    pair.start_radius = k.r0;
    const double l = k.l;
    pair.onsager_radius = [l](double) { return -l; };
    const std::vector<double> exact = validation::smoluchowski_reacted_fraction(pair, times);
    const irt::PairLaw L = irt::make_pair_law(0, R, d, 1.0, 0.3 * kNm, l);
    const double re = irt::effective_distance(l, k.r0);
    double largest = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double debye = irt::meeting_probability(L.radius_eff, re, d * times[i]);
      largest = std::max(largest, std::fabs(debye - exact[i]));
      std::printf("%s, %.0e s: Debye %.5f, exact %.5f\n", k.name, times[i], debye, exact[i]);
    }
    EXPECT_LE(largest, k.most) << k.name;
    // From a nanosecond on they agree; by 1 us both are at Onsager's limit.
    for (std::size_t i = 3; i < times.size(); ++i) {
      EXPECT_NEAR(irt::meeting_probability(L.radius_eff, re, d * times[i]), exact[i], 1e-3)
          << k.name << " " << times[i];
    }
  }
}

// ---------------------------------------------------------------------------
// Which chemistry runs on it.

TEST(Irt, TheMethodChoosesTheModelAndWhatItCannotRunIsRefused) {
  RunConfig cfg = config_of(products_chain(), 3);
  EXPECT_EQ(trial_model_problem(cfg), "");
  EXPECT_EQ(make_trial_model(cfg)->summary_parameters(cfg).at("trial_model"), kIrtModel);
  cfg.model.chemistry->method = chem::Method::step;
  EXPECT_EQ(make_trial_model(cfg)->summary_parameters(cfg).at("trial_model"), kManyParticleModel);
  cfg.trial_model = kIrtModel;
  EXPECT_NE(trial_model_problem(cfg).find("run.method = \"step\" runs on the many-particle"), std::string::npos);
  cfg.model.chemistry->method = chem::Method::irt;
  EXPECT_EQ(trial_model_problem(cfg), "");
  cfg.trial_model = kManyParticleModel;
  EXPECT_NE(trial_model_problem(cfg).find("run.method = \"irt\" runs on the irt"), std::string::npos);
  cfg.trial_model.clear();
  cfg.model.run.streams = Streams::single;
  EXPECT_NE(trial_model_problem(cfg).find("per-trial streams"), std::string::npos);
  RunConfig none;
  none.trial_model = kIrtModel;
  EXPECT_NE(trial_model_problem(none).find("no [chemistry]"), std::string::npos);

  // A target that changes a species that diffuses: refused, by name.
  Build b(100.0, {100.0});
  const int32_t x = b.species("X", 3e-9), s = b.species("S", 0.0);
  chem::Target target;
  target.name = "dna";
  target.shape.radius = 1.0 * kNm;
  target.shape.half_length = 5.0 * kNm;
  target.slowing = {1.0, 1.0};
  target.rate = {0.0, 1e9};
  target.products = {{}, {}};
  b.c.targets.push_back(target);
  b.point(x, {0.0, 0.0, 0.0});
  b.point(s, {0.0, 0.0, 0.0});
  EXPECT_EQ(trial_model_problem(config_of(b.c, 2)), "") << "a static species reacts in the target";
  for (const auto& change : std::vector<std::function<void(chem::Chemistry&)>>{
           [](chem::Chemistry& c) { c.targets[0].rate[0] = 1e9; },
           [](chem::Chemistry& c) { c.targets[0].slowing[0] = 10.0; },
           [&](chem::Chemistry& c) {
             chem::FirstOrder f;
             f.species = x;
             f.rate = 1e9;
             f.region = chem::Region::inside_target;
             f.target = 0;
             c.first_order.push_back(f);
           }}) {
    chem::Chemistry c = b.c;
    change(c);
    const std::string e = trial_model_problem(config_of(c, 2));
    EXPECT_NE(e.find("species X diffuses and target dna changes it"), std::string::npos) << e;
    EXPECT_THROW(IrtModel(config_of(c, 2)), std::invalid_argument);
  }
}

}  // namespace
}  // namespace radsim::test
