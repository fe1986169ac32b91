// The many-particle engine (src/many_particle/): against its plain
// reference (tests/many_particle_reference.*) as two samples of one law,
// against exact theory (the target problem, a pair of one species), the
// consistency of every trial's counts with its reactions, and the same
// records on any split of the trials and any cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engines/per_trial.hpp"
#include "many_particle/g_values.hpp"
#include "many_particle/model.hpp"
#include "many_particle/moves.hpp"
#include "many_particle/observables.hpp"
#include "many_particle/stepping.hpp"
#include "many_particle/trial.hpp"
#include "analyze_chem/setup.hpp"
#include "many_particle_reference.hpp"
#include "support.hpp"
#include "run_flow/run_flow.hpp"
#include "trial_models/registry.hpp"
#include "validation/chemistry_build.hpp"
#include "validation/closed_forms.hpp"
#include "validation/statistics.hpp"
#include "validation/target_problem.hpp"
#include "vesk_chem_main/driver.hpp"

namespace radsim::test {
namespace {

using validation::kNm;
using validation::kPs;
using Build = validation::ChemistryBuild;

RunConfig config_of(const chem::Chemistry& c, int32_t trials, uint64_t seed = 11) {
  RunConfig cfg;
  cfg.model.chemistry = c;
  cfg.model.run.trials = trials;
  cfg.model.run.seed = seed;
  cfg.model.run.streams = Streams::per_trial;
  return cfg;
}

// Mean and standard error of a count over trials.
struct Moments {
  std::vector<double> mean, error;
};

// The engine's species counts (rows: species, columns: times) over trials
// first..last on `threads` threads; each record shown to `each`.
Observables engine_run(const RunConfig& cfg, int32_t first, int32_t last, int32_t threads,
                       const std::function<void(const TrialRecord&)>& each = {}, mp::Tuning tuning = {}) {
  const ManyParticleModel model(cfg, tuning);
  Observables obs = model.observables();
  run_trials_per_trial(model, obs, cfg.model.run.seed, first, last, threads,
                       [&](int32_t, const TrialRecord& r, uint64_t) {
                         if (each) each(r);
                       });
  obs.finish(cfg.model.run.trials);
  return obs;
}

// The reference's mean count of species s (or reaction r) at time k.
struct ReferenceRun {
  std::vector<std::vector<double>> sum, sumsq;  // [time][column]
  int64_t n = 0;
  void add(const std::vector<std::vector<int64_t>>& v) {
    if (sum.empty()) {
      sum.assign(v.size(), std::vector<double>(v[0].size(), 0.0));
      sumsq = sum;
    }
    for (std::size_t k = 0; k < v.size(); ++k) {
      for (std::size_t s = 0; s < v[k].size(); ++s) {
        sum[k][s] += static_cast<double>(v[k][s]);
        sumsq[k][s] += static_cast<double>(v[k][s] * v[k][s]);
      }
    }
    ++n;
  }
  double mean(std::size_t k, std::size_t s) const { return sum[k][s] / static_cast<double>(n); }
  double error(std::size_t k, std::size_t s) const {
    const double m = mean(k, s), nn = static_cast<double>(n);
    return std::sqrt(std::max(0.0, (sumsq[k][s] / nn - m * m) * nn / (nn - 1.0)) / nn);
  }
};

double z_of(double m1, double e1, double m2, double e2) {
  const double se = std::sqrt(e1 * e1 + e2 * e2);
  if (se == 0.0) return m1 == m2 ? 0.0 : INFINITY;
  return (m1 - m2) / se;
}

// ---------------------------------------------------------------------------
// The engine against its reference.

struct Case {
  const char* name;
  std::function<chem::Chemistry()> make;
  int32_t trials;
};

chem::Chemistry products_chain() {
  // A + B -> C, C + D -> E, and A + D -> nothing besides.
  Build b(300.0, {5.0, 30.0, 100.0, 300.0});
  const int32_t a = b.species("A", 4e-9), bb = b.species("B", 2e-9), c = b.species("C", 3e-9), d = b.species("D", 1e-9),
                e = b.species("E", 1e-9);
  b.reaction(a, bb, {c}, 0.6);
  b.reaction(c, d, {e}, 0.5);
  b.reaction(a, d, {}, 0.4);
  b.sphere(a, 3.0, 4);
  b.sphere(bb, 3.0, 4);
  b.sphere(d, 3.0, 3);
  return b.c;
}

chem::Chemistry ion_pairs() {
  // Two ion pairs of the electron, OH and H3O+ in Gaussians, the drift under
  // the permittivity of water rising with time.
  Build b(300.0, {2.0, 10.0, 50.0, 300.0});
  const int32_t e = b.species("e_aq", 4.9e-9, -1), oh = b.species("OH", 2.8e-9), h3o = b.species("H3O+", 9.0e-9, 1),
                h = b.species("H", 7.0e-9), ohm = b.species("OH-", 5.3e-9, -1), h2o2 = b.species("H2O2", 2.3e-9);
  b.reaction(e, h3o, {h}, 0.5);
  b.reaction(e, oh, {ohm}, 0.55);
  b.reaction(oh, oh, {h2o2}, 0.5);
  b.reaction(h3o, ohm, {}, 0.45);
  b.reaction(e, e, {ohm, ohm}, 0.5);
  b.gaussian(e, 4.0, 2);
  b.gaussian(oh, 1.5, 2);
  b.gaussian(h3o, 1.5, 2);
  return b.c;
}

chem::Chemistry short_track(double end_ps, std::vector<double> report_ps, int pairs = 8) {
  // Ion pairs of the electron, OH and H3O+ a Gaussian each, their centres
  // 3 nm apart on a line, with the drift under the permittivity of water
  // rising with time, e_aq + H3O+ and H3O+ + OH- partially
  // diffusion-controlled: pairs close in on contact here and there along
  // the line all through the run, and every such pair cuts the step short.
  Build b(end_ps, std::move(report_ps));
  const int32_t e = b.species("e_aq", 4.9e-9, -1), oh = b.species("OH", 2.8e-9), h3o = b.species("H3O+", 9.0e-9, 1),
                h = b.species("H", 7.0e-9), ohm = b.species("OH-", 5.3e-9, -1), h2o2 = b.species("H2O2", 2.3e-9);
  b.reaction(e, h3o, {h}, 0.5, 0.3);
  b.reaction(e, oh, {ohm}, 0.55);
  b.reaction(oh, oh, {h2o2}, 0.5);
  b.reaction(h3o, ohm, {}, 0.45, 0.5);
  b.reaction(e, e, {ohm, ohm}, 0.5);
  b.reaction(e, h, {ohm}, 0.55);
  for (int k = 0; k < pairs; ++k) {
    for (const auto& [s, rms] : {std::pair{e, 4.0}, std::pair{oh, 1.0}, std::pair{h3o, 1.0}}) {
      b.gaussian(s, rms, 1);
      b.c.start.back().centre = {0.0, 0.0, 3.0 * (k - 0.5 * (pairs - 1)) * kNm};
    }
  }
  return b.c;
}

chem::Chemistry partially_controlled() {
  // A + B -> C at a contact probability of 0.25: the encounters and their
  // release decide the yield.
  Build b(200.0, {10.0, 50.0, 200.0});
  const int32_t a = b.species("A", 5e-9), bb = b.species("B", 5e-9), c = b.species("C", 2e-9);
  b.reaction(a, bb, {c}, 0.5, 0.25);
  b.sphere(a, 2.0, 3);
  b.sphere(bb, 2.0, 3);
  return b.c;
}

chem::Chemistry first_order_and_target() {
  // X decays to Y outside the target, reacts in it (slowed ten times), and
  // X + Y -> nothing.
  Build b(300.0, {10.0, 100.0, 300.0});
  const int32_t x = b.species("X", 4e-9), y = b.species("Y", 3e-9);
  b.reaction(x, y, {}, 0.5);
  chem::FirstOrder fo;
  fo.species = x;
  fo.rate = 2e9;
  fo.products = {y};
  fo.region = chem::Region::outside_targets;
  b.c.first_order.push_back(fo);
  chem::Target t;
  t.name = "dna";
  t.shape.radius = 1.0 * kNm;
  t.shape.half_length = 5.0 * kNm;
  t.slowing = {10.0, 1.0};
  t.rate = {1e10, 0.0};
  t.products = {{}, {}};
  b.c.targets.push_back(t);
  b.sphere(x, 3.0, 6);
  return b.c;
}

TEST(ManyParticle, TheEngineAndItsReferenceAreTwoSamplesOfOneLaw) {
  const Case cases[] = {{"products A + B -> C, C + D -> E", products_chain, 1200},
                        {"ion pairs with the drift", ion_pairs, 1200},
                        {"partially diffusion-controlled", partially_controlled, 1200},
                        {"first order and a target", first_order_and_target, 1200}};
  for (const Case& k : cases) {
    const chem::Chemistry c = k.make();
    const Observables obs = engine_run(config_of(c, k.trials), 1, k.trials, 4);
    const auto& counts = obs.get<mp::TallyMoments>("species_counts");
    const auto& reactions = obs.get<mp::TallyMoments>("reaction_counts");
    ReferenceRun rc, rr;
    for (int32_t n = 1; n <= k.trials; ++n) {
      const ReferenceTrial r = reference_trial(c, 11, n);
      rc.add(r.counts);
      rr.add(r.reactions);
    }
    double largest = 0.0;
    for (std::size_t t = 0; t < c.report_times.size(); ++t) {
      for (std::size_t s = 0; s < c.species.size(); ++s) {
        const double z = z_of(counts.mean(s, t), counts.standard_error(s, t), rc.mean(t, s), rc.error(t, s));
        EXPECT_LE(std::fabs(z), 4.0) << k.name << ": " << c.species[s].name << " at " << c.report_times[t] / kPs
                                     << " ps: engine " << counts.mean(s, t) << ", reference " << rc.mean(t, s);
        largest = std::max(largest, std::fabs(z));
      }
      for (std::size_t r = 0; r < reactions.rows(); ++r) {
        const double z = z_of(reactions.mean(r, t), reactions.standard_error(r, t), rr.mean(t, r), rr.error(t, r));
        EXPECT_LE(std::fabs(z), 4.0) << k.name << ": " << reactions.row_names()[r] << " at "
                                     << c.report_times[t] / kPs << " ps";
      }
    }
    // The case tests something: its counts change over the run.
    const std::size_t last = c.report_times.size() - 1;
    double change = 0.0;
    for (std::size_t s = 0; s < c.species.size(); ++s) change += std::fabs(rc.mean(last, s) - rc.mean(0, s));
    EXPECT_GT(change, 0.5) << k.name;
    std::printf("%s: largest |z| %.2f\n", k.name, largest);
  }
}

// Growing steps against fixed steps of min_step where the steps matter: a
// short track of ion pairs with the drift under the permittivity of water,
// two of its reactions partially diffusion-controlled (their encounters and
// releases), to 1 ns, where the bound cuts the steps short again and again.
// (A schedule that returned to its own growth at once after a cut, rather
// than growing again from the cut step, fails here: |z| 6.9 for e_aq + H3O+
// -> H, 12 % fewer; docs/MANY_PARTICLE.md, "The stepping rule".)
TEST(ManyParticle, GrowingStepsAgreeWithFixedSmallStepsOnACoulombChemistryWithPartialReactions) {
  const chem::Chemistry c = short_track(1001.0, {11.0, 101.0, 301.0, 1001.0}, 4);
  // The bound at work: steps shorter than the one before, other than those
  // that land on a report time.
  {
    const mp::Tables t = mp::make_tables(c);
    mp::ManyParticleTrial trial(t);
    int64_t cuts = 0, steps = 0;
    for (int32_t k = 1; k <= 40; ++k) {
      bool more = trial.start(11, k);
      double before = 0.0, at = trial.now();
      while (more) {
        const double next_report = *std::upper_bound(c.report_times.begin(), c.report_times.end(), at);
        more = trial.step();
        ++steps;
        const double dt = trial.now() - at;
        if (trial.now() != next_report && dt < before) ++cuts;
        before = dt;
        at = trial.now();
      }
    }
    std::printf("short track: %lld steps in 40 trials, %lld cut short by the bound\n", static_cast<long long>(steps),
                static_cast<long long>(cuts));
    EXPECT_GT(cuts, 40 * 5);
  }
  chem::Chemistry fixed = c;
  fixed.stepping.fixed = true;
  const int32_t trials = 1200;
  const Observables grow = engine_run(config_of(c, trials), 1, trials, 4);
  const Observables small = engine_run(config_of(fixed, trials, 12), 1, trials, 4);
  double largest = 0.0, reactions = 0.0;
  for (const char* key : {"species_counts", "reaction_counts"}) {
    const auto& a = grow.get<mp::TallyMoments>(key);
    const auto& b = small.get<mp::TallyMoments>(key);
    for (std::size_t r = 0; r < a.rows(); ++r) {
      for (std::size_t k = 0; k < c.report_times.size(); ++k) {
        const double z = z_of(a.mean(r, k), a.standard_error(r, k), b.mean(r, k), b.standard_error(r, k));
        EXPECT_LE(std::fabs(z), 4.0) << key << " " << a.row_names()[r] << " at " << c.report_times[k] / kPs
                                     << " ps: growing " << a.mean(r, k) << ", fixed " << b.mean(r, k);
        largest = std::max(largest, std::fabs(z));
      }
      if (std::string(key) == "reaction_counts") reactions += b.mean(r, c.report_times.size() - 1);
    }
  }
  EXPECT_GT(reactions, 1.0);  // about 1.8 a trial by 1 ns
  std::printf("short track, growing against fixed steps: largest |z| %.2f, %.2f reactions a trial\n", largest,
              reactions);
}

// The bound of a charged pair's Coulomb energy: a pair exactly at it (its
// dt, at its distance) changes its energy |q q| r_c / r by kappa kT across
// the spread 2 sqrt(d dt), and the reach of that dt is the pair's
// distance; 0 is no bound; a bound below min_step takes min_step.
TEST(ManyParticle, TheCoulombEnergyBoundIsTheInverseOfItsEnergyChange) {
  const struct {
    double r, d, charges, r_c, kappa;
  } rows[] = {
      {3.0 * kNm, 1.44e-8, 1.0, 0.71 * kNm, 0.1},   // e_aq and H3O+ at eps = 80
      {0.8 * kNm, 1.02e-8, 1.0, 4.4 * kNm, 0.3},    // e_aq and OH- early, eps about 12.8
      {25.0 * kNm, 2.0e-9, 4.0, 0.71 * kNm, 0.02},  // two doubly charged ions far apart
  };
  for (const auto& w : rows) {
    const double dt = mp::coulomb_bound(w.r, w.d, w.charges, w.r_c, w.kappa);
    const double change = w.charges * w.r_c * 2.0 * std::sqrt(w.d * dt) / (w.r * w.r);
    EXPECT_NEAR(change, w.kappa, 1e-13 * w.kappa) << w.r / kNm << " nm";
    EXPECT_NEAR(mp::coulomb_reach(w.d, w.charges, w.r_c, dt, w.kappa), w.r, 1e-13 * w.r);
    // Closer, or twice the charge, binds the step further.
    EXPECT_LT(mp::coulomb_bound(0.9 * w.r, w.d, w.charges, w.r_c, w.kappa), dt);
    EXPECT_NEAR(mp::coulomb_bound(w.r, w.d, 2.0 * w.charges, w.r_c, w.kappa), dt / 4.0, 1e-13 * dt);
    EXPECT_EQ(mp::coulomb_bound(w.r, w.d, w.charges, w.r_c, 0.0), mp::kNoBound);
    EXPECT_EQ(mp::coulomb_reach(w.d, w.charges, w.r_c, dt, 0.0), 0.0);
  }
  EXPECT_EQ(mp::coulomb_bound(1.0 * kNm, 1e-8, 1.0, 0.0, 0.1), mp::kNoBound);  // no drift
  chem::Stepping st;
  EXPECT_EQ(mp::bounded_step(st, 1e-9, 1e-15), st.min_step);
  EXPECT_EQ(mp::bounded_step(st, 1e-9, 3e-10), 3e-10);
}

// With the key set, no step longer than min_step lets any charged pair
// (attracting or repelling, reactive or not) change its energy by more
// than kappa across the step's spread: every pair at the step's start,
// found by brute force, against the step the engine took. Two ions of
// opposite charge 6 nm apart and a third 7 nm off bind the steps beyond
// the drift's reach (about 3.6 nm at the 470 ps the first pair allows),
// so cells that searched only the drift's reach would miss them.
TEST(ManyParticle, TheCoulombEnergyBoundHoldsForEveryChargedPairInAStep) {
  Build b(10001.0, {101.0, 1001.0, 10001.0});
  b.c.medium.permittivity = chem::Permittivity::constant;
  b.c.medium.relative_permittivity = 80.0;
  b.c.stepping.coulomb_energy_kT = 0.1;
  const int32_t p = b.species("P", 9.5e-9, 1), m = b.species("M", 4.9e-9, -1);
  b.reaction(p, m, {}, 0.2);
  b.point(p, {0.0, 0.0, 0.0});
  b.point(m, {6.0, 0.0, 0.0});
  b.point(m, {0.0, 7.0, 0.0});
  const mp::Tables t = mp::make_tables(b.c);
  const chem::Stepping& st = b.c.stepping;
  mp::ManyParticleTrial trial(t);
  int64_t steps = 0, bound_by_energy = 0;
  for (int32_t k = 1; k <= 20; ++k) {
    bool more = trial.start(5, k);
    while (more) {
      const mp::Particles before = trial.particles();
      const double at = trial.now();
      const double r_c = mp::onsager_length(b.c.medium, at);
      double least = mp::kNoBound, least_drift = mp::kNoBound;
      for (std::size_t i = 0; i < before.size(); ++i) {
        for (std::size_t j = i + 1; j < before.size(); ++j) {
          const int32_t si = before.species[i], sj = before.species[j];
          const double dx = before.x[i] - before.x[j], dy = before.y[i] - before.y[j], dz = before.z[i] - before.z[j];
          const double r = std::sqrt((dx * dx + dy * dy) + dz * dz);
          const double d = t.diffusion[static_cast<std::size_t>(si)] + t.diffusion[static_cast<std::size_t>(sj)];
          const double qq = std::fabs(static_cast<double>(t.charge[static_cast<std::size_t>(si)] *
                                                          t.charge[static_cast<std::size_t>(sj)]));
          least = std::min(least, mp::coulomb_bound(r, d, qq, r_c, st.coulomb_energy_kT));
          least_drift = std::min(least_drift, mp::drift_bound(r, d, qq, r_c));
        }
      }
      more = trial.step();
      ++steps;
      const double dt = trial.now() - at;
      if (dt > st.min_step * (1.0 + 1e-9)) {
        EXPECT_LE(dt, least * (1.0 + 1e-9)) << "trial " << k << " at " << at / kPs << " ps";
      }
      if (least < least_drift && std::fabs(dt - least) <= 1e-9 * least) ++bound_by_energy;
    }
  }
  // The energy's bound, not the drift's, set some of the steps.
  EXPECT_GT(bound_by_energy, 20);
  std::printf("three ions: %lld steps in 20 trials, %lld set by the energy's bound\n", static_cast<long long>(steps),
              static_cast<long long>(bound_by_energy));
}

// ---------------------------------------------------------------------------
// Exact theory.

// One static A among B's at concentration c, A + B -> nothing at R with
// probability 1 (validation/target_problem.hpp, whose ball of R + 8
// spreads cannot matter by the last time): A's survival at four times to
// 100 ps against exp(-c [4/3 pi R^3 + 4 pi D R (t + 2 R sqrt(t / (pi D)))]).
TEST(ManyParticle, TheTargetProblemSurvivesAsTheoryHasIt) {
  validation::StaticTarget tp;  // D = 2e-9, R = 0.5 nm, 0.6 M, judged to 100 ps
  tp.after_ps = {0.5, 4.0, 20.0, 100.0};
  const chem::Chemistry c = tp.chemistry();
  const int32_t trials = 1200;
  const Observables obs = engine_run(config_of(c, trials), 1, trials, 4);
  const auto& counts = obs.get<mp::TallyMoments>("species_counts");
  for (std::size_t k = 0; k < c.report_times.size(); ++k) {
    const double t = c.report_times[k] - c.stepping.first_time;
    const double exact = validation::target_survival(tp.concentration, tp.radius, tp.diffusion, t);
    const double got = counts.mean(0, k);
    const double se = std::sqrt(exact * (1.0 - exact) / trials);
    EXPECT_LE(std::fabs(got - exact), 4.0 * se) << t / kPs << " ps: " << got << " against " << exact;
  }
  EXPECT_GT(tp.mean_b(), 200.0);
}

// Two A's at r0, A + A -> nothing at R: their separation diffuses with 2 D,
// and they have reacted by t with probability (R / r0) erfc((r0 - R) /
// sqrt(8 D t)), at growing and at fixed steps.
TEST(ManyParticle, APairOfOneSpeciesReactsWithTheRelativeDiffusionOfTwice) {
  const double d = 2.5e-9, radius = 0.5 * kNm, r0 = 1.5 * kNm;
  for (const bool fixed : {false, true}) {
    Build b(fixed ? 201.0 : 10001.0, fixed ? std::vector<double>{6.0, 51.0, 201.0}
                                           : std::vector<double>{6.0, 51.0, 201.0, 1001.0, 10001.0});
    b.c.stepping.fixed = fixed;
    const int32_t a = b.species("A", d);
    b.reaction(a, a, {}, radius / kNm);
    b.point(a, {0.0, 0.0, 0.0});
    b.point(a, {r0 / kNm, 0.0, 0.0});
    const int32_t trials = 6000;
    const Observables obs = engine_run(config_of(b.c, trials, 3), 1, trials, 4);
    const auto& reactions = obs.get<mp::TallyMoments>("reaction_counts");
    for (std::size_t k = 0; k < b.c.report_times.size(); ++k) {
      const double t = b.c.report_times[k] - b.c.stepping.first_time;
      const double exact = radius / r0 * std::erfc((r0 - radius) / std::sqrt(8.0 * d * t));
      const double se = std::sqrt(exact * (1.0 - exact) / trials);
      EXPECT_LE(std::fabs(reactions.mean(0, k) - exact), 4.0 * se)
          << (fixed ? "fixed" : "growing") << " steps, " << t / kPs << " ps: " << reactions.mean(0, k) << " against "
          << exact;
    }
  }
}

// An ion pair starts as the three-particle model's trials do: OH and H3O+
// at its centre, the electron at a radius of the set-up's table and in its
// direction (theta uniform in the angle). The electron's distance from OH
// and its polar angle, from the engine's placement and from the
// three-particle set-up on streams of other keys, are two samples of one
// law (two-sample chi-square) in distance modes 2 and 3; the set-up's mode
// 3 against the engine's mode 2 is not; mode 1 is the fixed radius.
TEST(ManyParticle, AnIonPairStartsAsTheThreeParticleTrialsDo) {
  constexpr int32_t kTrials = 20000;
  const std::array<double, 3> site = {6.0, 0.0, 0.0};  // nm: far's site offset, on the x axis
  struct Sample {
    std::vector<int64_t> radius = std::vector<int64_t>(200, 0), angle = std::vector<int64_t>(12, 0);
    void add(double dx, double dy, double dz) {
      const double r = std::sqrt((dx * dx + dy * dy) + dz * dz);
      ++radius[std::min<std::size_t>(199, static_cast<std::size_t>(r / (0.1 * kNm)))];
      ++angle[std::min<std::size_t>(11, static_cast<std::size_t>(std::acos(dz / r) / M_PI * 12.0))];
    }
  };
  const auto engine = [&](int32_t mode) {
    Build b(2.0, {2.0});
    const int32_t e = b.species("e", 4.9e-9, -1), oh = b.species("oh", 2.2e-9), h3o = b.species("h3o", 9.5e-9, 1);
    b.ion_pair({e, oh, h3o}, site, mode);
    b.c.start.back().fixed_radius = 1.3 * kNm;
    b.c.start.back().contact_distance = 0.0;  // as the set-up places them, before step 1's contact check
    const mp::Tables t = mp::make_tables(b.c);
    Sample out;
    for (int32_t k = 1; k <= kTrials; ++k) {
      PhiloxStream s(5, static_cast<uint64_t>(k));
      mp::Particles p;
      std::vector<int64_t> reactions;
      mp::place_start(t, k, s, p, reactions);
      EXPECT_EQ(p.species, (std::vector<int32_t>{e, oh, h3o}));
      EXPECT_EQ(p.x[1], site[0] * kNm);
      EXPECT_EQ(p.x[2], site[0] * kNm);
      EXPECT_EQ(p.y[1], 0.0);
      EXPECT_EQ(p.z[2], 0.0);
      if (mode == 1) EXPECT_NEAR(std::hypot(p.x[0] - p.x[1], p.y[0], p.z[0]), 1.3 * kNm, 1e-21);
      EXPECT_EQ(reactions, std::vector<int64_t>{});
      out.add(p.x[0] - p.x[1], p.y[0] - p.y[1], p.z[0] - p.z[1]);
      if (testing::Test::HasFailure()) break;
    }
    return out;
  };
  const auto three_particle = [&](int32_t mode) {
    Model m = Model::for_variant(kFar);
    m.run.steps = 10;
    m.start.distance_mode = mode;
    RunTables tab;
    init_tables(m, RadiusTable{}, tab);
    Sample out;
    TrialState tr;
    for (int32_t k = 1; k <= kTrials; ++k) {
      PhiloxStream g(6, static_cast<uint64_t>(k));
      setup2(tab, tr, g);
      const Main1& p = tr.main1;
      out.add(p.x[1] - p.x[2], p.y[1] - p.y[2], p.z[1] - p.z[2]);
    }
    return out;
  };
  for (const int32_t mode : {2, 3}) {
    const Sample a = engine(mode), b = three_particle(mode);
    const validation::ChiSquare r = validation::two_sample_chi_square(a.radius, b.radius);
    const validation::ChiSquare angle = validation::two_sample_chi_square(a.angle, b.angle);
    EXPECT_GE(r.p_value, 1e-4) << "mode " << mode << ": chi-square " << r.statistic << " on " << r.dof;
    EXPECT_GE(angle.p_value, 1e-4) << "mode " << mode << ": chi-square " << angle.statistic << " on " << angle.dof;
    EXPECT_GE(r.dof, 20);
  }
  // A law that is not the set-up's fails.
  EXPECT_LT(validation::two_sample_chi_square(engine(2).radius, three_particle(3).radius).p_value, 1e-12);
  engine(1);
}

// An electron placed within the contact distance of H3O+ reacts with it at
// once by their reaction: counted, its product at the pair's weighted
// point, after OH; one placed beyond it starts as a pair. Through a run:
// the reaction is in the trial's tallies by the first report time.
TEST(ManyParticle, AnIonPairWithinItsContactDistanceReactsAtOnce) {
  for (const double radius_nm : {0.5, 0.9}) {
    Build b(2.0, {2.0});
    const int32_t e = b.species("e", 4.9e-9, -1), oh = b.species("oh", 2.2e-9), h3o = b.species("h3o", 9.5e-9, 1),
                  h = b.species("h", 7e-9);
    b.reaction(e, oh, {}, 0.72, 0.49);
    b.reaction(e, h3o, {h}, 0.5, 0.038);
    b.ion_pair({e, oh, h3o}, {6.0, 0.0, 0.0}, 1);
    b.c.start.back().fixed_radius = radius_nm * kNm;
    b.c.start.back().contact_distance = 0.75 * kNm;
    const mp::Tables t = mp::make_tables(b.c);
    PhiloxStream s(5, 1);
    mp::Particles p;
    std::vector<int64_t> reactions(2, 0);
    mp::place_start(t, 1, s, p, reactions);
    if (radius_nm < 0.75) {
      EXPECT_EQ(p.species, (std::vector<int32_t>{oh, h}));
      EXPECT_EQ(reactions, (std::vector<int64_t>{0, 1}));
      // sqrt(D_h3o) r_e + sqrt(D_e) r_h3o over their sum: nearer H3O+, the slower.
      const double w = std::sqrt(9.5e-9) / (std::sqrt(9.5e-9) + std::sqrt(4.9e-9));
      const double ex = p.x[1] - 6.0 * kNm, er = std::hypot(ex, p.y[1], p.z[1]);
      EXPECT_NEAR(er, w * 0.5 * kNm, 1e-20);
      const Observables obs = engine_run(config_of(b.c, 20), 1, 20, 1);
      EXPECT_EQ(obs.get<mp::TallyMoments>("reaction_counts").mean(1, 0), 1.0);
      EXPECT_EQ(obs.get<mp::TallyMoments>("species_counts").mean(static_cast<std::size_t>(h3o), 0), 0.0);
    } else {
      EXPECT_EQ(p.species, (std::vector<int32_t>{e, oh, h3o}));
      EXPECT_EQ(reactions, (std::vector<int64_t>{0, 0}));
    }
  }
}

// A start file: trial k starts with event ((k - 1) mod E) + 1 in increasing
// order of the events' numbers (rows of an event need not be adjacent),
// each particle at its position; the G-values per 100 eV of the mean energy
// of the run's trials; a malformed file or one whose bytes changed since
// the chemistry was read is refused with its path and line.
TEST(ManyParticle, AStartFileGivesEachTrialItsEvent) {
  const std::filesystem::path dir = fresh_dir("mp_start_file");
  const std::string path = (dir / "events.csv").string();
  write_file(path,
             "event,species,x_nm,y_nm,z_nm,energy_eV\n"
             "9,B,0,0,3,40\n"
             "2,A,1,0,0,10\n"
             "# a comment\n"
             "5,A,0,2,0,25\n"
             "2,B,-1,0,0,10\n"
             "5,A,0,0,0,25\n");
  Build b(11.0, {6.0, 11.0});
  const int32_t a = b.species("A", 1e-9), bb = b.species("B", 1e-9);
  chem::StartEntry e;
  e.placement = chem::Placement::file;
  e.file = path;
  b.c.start.push_back(e);
  const mp::Tables t = mp::make_tables(b.c);
  const std::vector<std::vector<int32_t>> species = {{a, bb}, {a, a}, {bb}};
  const std::vector<double> x0 = {1.0, 0.0, 0.0};
  for (int64_t k = 1; k <= 7; ++k) {
    PhiloxStream s(1, static_cast<uint64_t>(k));
    mp::Particles p;
    std::vector<int64_t> reactions;
    const int64_t energy = mp::place_start(t, k, s, p, reactions);
    const std::size_t ev = static_cast<std::size_t>((k - 1) % 3);
    EXPECT_EQ(energy, std::vector<int64_t>({10000, 25000, 40000})[ev]) << "trial " << k;
    EXPECT_EQ(p.species, species[ev]) << "trial " << k;
    EXPECT_EQ(p.x[0], x0[ev] * kNm) << "trial " << k;
    EXPECT_EQ(s.draws(), 0u);
  }
  // Through a run: six A's in six trials, per 100 eV of their 150 eV.
  RunConfig cfg = config_of(b.c, 6);
  const Observables obs = engine_run(cfg, 1, 6, 2);
  const auto& g = obs.get<mp::EnergyGValues>("g_values");
  EXPECT_DOUBLE_EQ(g.energy_mean_eV(), 25.0);
  EXPECT_DOUBLE_EQ(g.mean(static_cast<std::size_t>(a), 1), 6.0 * 100.0 / 150.0);

  chem::Chemistry changed = b.c;
  changed.start.back().file_digest = "0123456789abcdef";
  try {
    mp::make_tables(changed);
    ADD_FAILURE() << "a changed file is refused";
  } catch (const std::invalid_argument& x) {
    EXPECT_NE(std::string(x.what()).find("is not the file the chemistry was read with"), std::string::npos) << x.what();
  }
  write_file(path, "event,species,x_nm,y_nm,z_nm\n1,A,0,0,0\n1,C,0,0,1\n");
  try {
    mp::make_tables(b.c);
    ADD_FAILURE() << "a species that is none is refused";
  } catch (const std::invalid_argument& x) {
    EXPECT_NE(std::string(x.what()).find(path + ":3"), std::string::npos) << x.what();
  }
}

// A sphere's or a Gaussian's particles are drawn again until they lie in
// the entry's region: outside every target, or inside (on or within) one.
TEST(ManyParticle, AStartEntryDrawsItsParticlesInItsRegion) {
  for (const chem::Placement kind : {chem::Placement::sphere, chem::Placement::gaussian}) {
    for (const chem::Region region : {chem::Region::outside_targets, chem::Region::inside_target}) {
      Build b(2.0, {2.0});
      const int32_t a = b.species("A", 1e-9);
      if (kind == chem::Placement::sphere) b.sphere(a, 2.0, 400);
      if (kind == chem::Placement::gaussian) b.gaussian(a, 2.0, 400);
      b.c.start.back().region = region;
      b.c.start.back().target = 0;
      chem::Target t;
      t.name = "dna";
      t.shape.radius = 1.0 * kNm;
      t.shape.half_length = 1.5 * kNm;
      t.slowing = {1.0};
      t.rate = {0.0};
      t.products = {{}};
      b.c.targets.push_back(t);
      const mp::Tables tables = mp::make_tables(b.c);
      PhiloxStream s(2, 1);
      mp::Particles p;
      std::vector<int64_t> reactions;
      mp::place_start(tables, 1, s, p, reactions);
      ASSERT_EQ(p.size(), 400u);
      int64_t in = 0;
      for (std::size_t i = 0; i < p.size(); ++i) in += mp::inside(t.shape, p.x[i], p.y[i], p.z[i]) ? 1 : 0;
      EXPECT_EQ(in, region == chem::Region::inside_target ? 400 : 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Every record.

TEST(ManyParticle, EveryTrialsCountsAreThoseOfItsReactions) {
  const chem::Chemistry c = products_chain();
  const mp::Tables t = mp::make_tables(c);
  int64_t reacted = 0;
  int32_t seen = 0;
  engine_run(config_of(c, 400), 1, 400, 2, [&](const TrialRecord& r) {
    ++seen;
    for (int32_t k = 0; k < t.ntimes; ++k) {
      const auto n = [&](int32_t s) { return r.tallies[t.count_at(k, s)]; };
      const auto x = [&](int32_t q) { return r.tallies[t.reactions_at(k, q)]; };
      // A + B -> C (0), C + D -> E (1), A + D -> nothing (2); 4 A, 4 B, 3 D.
      EXPECT_EQ(n(0), 4 - x(0) - x(2));
      EXPECT_EQ(n(1), 4 - x(0));
      EXPECT_EQ(n(2), x(0) - x(1));
      EXPECT_EQ(n(3), 3 - x(1) - x(2));
      EXPECT_EQ(n(4), x(1));
      if (k > 0) {
        for (int32_t q = 0; q < 3; ++q) EXPECT_GE(x(q), r.tallies[t.reactions_at(k - 1, q)]);
      }
    }
    reacted += r.tallies[t.reactions_at(t.ntimes - 1, 1)];
  });
  EXPECT_EQ(seen, 400);
  EXPECT_GT(reacted, 20);  // C + D -> E happens: the products react
}

// ---------------------------------------------------------------------------
// The same bytes on any split and any cells.

std::string summary_of(const Observables& obs, int64_t trials) {
  nlohmann::ordered_json j;
  obs.summarise(j, trials);
  return j.dump();
}

TEST(ManyParticle, TheSameObservablesOnAnySplitAndTheSameRecordsWhateverTheCells) {
  const chem::Chemistry c = ion_pairs();
  const RunConfig cfg = config_of(c, 200);
  const std::string one = summary_of(engine_run(cfg, 1, 200, 1), 200);
  EXPECT_EQ(summary_of(engine_run(cfg, 1, 200, 4), 200), one) << "4 threads";

  // Two ranges saved and added to a fresh set, as a merge does.
  const ManyParticleModel model(cfg);
  Observables merged = model.observables();
  for (const auto& range : {std::pair{1, 77}, std::pair{78, 200}}) {
    Observables part = engine_run(cfg, range.first, range.second, 3);
    nlohmann::json record;
    part.save(record);
    ASSERT_EQ(merged.check_saved(record, range.second - range.first + 1), "");
    merged.add_saved(record, 200);
  }
  merged.finish(200);
  EXPECT_EQ(summary_of(merged, 200), one) << "merged";

  // Through the run flow, as the commands and Python run it.
  RunConfig flow = cfg;
  flow.engine.threads = 3;
  const std::unique_ptr<MemoryRun> run = run_in_memory(flow);
  EXPECT_EQ(summary_of(run->obs, 200), one) << "run_in_memory";

  // Cells of other sides and layouts find the same pairs and draw the same
  // uniforms: on the ion pairs (few enough to be swept pair by pair) and
  // along a short track of 24 particles (in cells).
  using Layout = mp::CellGrid::Layout;
  for (const chem::Chemistry& chem : {c, short_track(101.0, {11.0, 101.0})}) {
    const RunConfig each = config_of(chem, 60);
    std::vector<std::vector<int64_t>> want;
    std::vector<int32_t> want_steps;
    engine_run(each, 1, 60, 1, [&](const TrialRecord& r) {
      want.push_back(r.tallies);
      want_steps.push_back(r.end_step);
    });
    for (const mp::Tuning tuning : {mp::Tuning{0.23}, mp::Tuning{3.7}, mp::Tuning{1.0, Layout::dense},
                                    mp::Tuning{0.5, Layout::rows}, mp::Tuning{1.0, Layout::sweep}}) {
      std::size_t k = 0;
      engine_run(each, 1, 60, 1, [&](const TrialRecord& r) {
        EXPECT_EQ(r.tallies, want[k]) << "cells of " << tuning.cell_scale << " times the side, layout "
                                      << static_cast<int>(tuning.layout) << ", trial " << k + 1;
        EXPECT_EQ(r.end_step, want_steps[k]) << tuning.cell_scale << " " << static_cast<int>(tuning.layout);
        ++k;
      }, tuning);
    }
  }
}

TEST(ManyParticle, AChemistryRunsOnPerTrialStreamsOnly) {
  RunConfig cfg = config_of(products_chain(), 3);
  EXPECT_EQ(trial_model_problem(cfg), "");
  cfg.model.run.streams = Streams::single;
  EXPECT_NE(trial_model_problem(cfg).find("per-trial streams"), std::string::npos);
  RunConfig none;
  none.trial_model = kManyParticleModel;
  EXPECT_NE(trial_model_problem(none).find("no [chemistry]"), std::string::npos);
  cfg.model.run.streams = Streams::per_trial;
  cfg.trial_model = "three-particle";
  EXPECT_NE(trial_model_problem(cfg).find("many-particle"), std::string::npos);
}

}  // namespace
}  // namespace radsim::test
