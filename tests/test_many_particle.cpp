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
#include "many_particle/model.hpp"
#include "many_particle/observables.hpp"
#include "many_particle/trial.hpp"
#include "many_particle_reference.hpp"
#include "run_flow/run_flow.hpp"
#include "trial_models/registry.hpp"

namespace radsim::test {
namespace {

constexpr double kNm = 1e-9, kPs = 1e-12;

// A chemistry built in code: species, reactions and start entries added in
// turn.
struct Build {
  chem::Chemistry c;
  Build(double end_ps, std::vector<double> report_ps) {
    c.end_time = end_ps * kPs;
    for (double t : report_ps) c.report_times.push_back(t * kPs);
  }
  int32_t species(const std::string& name, double d, int32_t charge = 0) {
    c.species.push_back(chem::Species{name, d, charge});
    return static_cast<int32_t>(c.species.size()) - 1;
  }
  void reaction(int32_t a, int32_t b, std::vector<int32_t> products, double radius_nm, double p = 1.0) {
    chem::PairReaction r;
    r.reactants = {std::min(a, b), std::max(a, b)};
    r.products = std::move(products);
    r.radius = radius_nm * kNm;
    r.probability = p;
    c.reactions.push_back(r);
  }
  void point(int32_t s, std::array<double, 3> nm, int64_t count = 1) {
    chem::StartEntry e;
    e.placement = chem::Placement::point;
    e.species = s;
    e.count = count;
    e.position = {nm[0] * kNm, nm[1] * kNm, nm[2] * kNm};
    c.start.push_back(e);
  }
  void sphere(int32_t s, double radius_nm, int64_t count, std::optional<double> mean = std::nullopt) {
    chem::StartEntry e;
    e.placement = chem::Placement::sphere;
    e.species = s;
    e.count = count;
    e.mean = mean;
    e.radius = radius_nm * kNm;
    c.start.push_back(e);
  }
  void gaussian(int32_t s, double rms_nm, int64_t count) {
    chem::StartEntry e;
    e.placement = chem::Placement::gaussian;
    e.species = s;
    e.count = count;
    e.rms = rms_nm * kNm;
    c.start.push_back(e);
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

// ---------------------------------------------------------------------------
// Exact theory.

// One static A among B's at concentration c (a Poisson number uniform in a
// ball of radius L, also inside R), A + B -> nothing at R with probability
// 1: A survives to t with exp(-c [4/3 pi R^3 + 4 pi D R (t + 2 R sqrt(t / (pi D)))]).
// A B started at distance r reaches A by t with probability (R / r)
// erfc((r - R) / sqrt(4 D t)); those the ball leaves out (r > L) would add
// to the exponent at most 4 pi c R int_L^inf r erfc((r - R) / sqrt(4 D t)) dr,
// below 1e-12 for L - R = 8 sqrt(4 D t): the ball's edge cannot matter by t.
TEST(ManyParticle, TheTargetProblemSurvivesAsTheoryHasIt) {
  const double d = 2e-9, radius = 0.5 * kNm, conc = 0.36e27;  // m^-3: 0.6 M
  const double judged = 100.0 * kPs;
  const double ball = radius + 8.0 * std::sqrt(4.0 * d * judged);
  const double mean_b = conc * 4.0 / 3.0 * M_PI * ball * ball * ball;
  Build b(101.0, {1.5, 5.0, 21.0, 101.0});
  const int32_t a = b.species("A", 0.0), bb = b.species("B", d);
  b.reaction(a, bb, {}, 0.5);
  b.point(a, {0.0, 0.0, 0.0});
  b.sphere(bb, ball / kNm, 0, mean_b);
  const int32_t trials = 1200;
  const Observables obs = engine_run(config_of(b.c, trials), 1, trials, 4);
  const auto& counts = obs.get<mp::TallyMoments>("species_counts");
  for (std::size_t k = 0; k < b.c.report_times.size(); ++k) {
    const double t = b.c.report_times[k] - b.c.stepping.first_time;
    const double exponent =
        conc * (4.0 / 3.0 * M_PI * radius * radius * radius +
                4.0 * M_PI * d * radius * (t + 2.0 * radius * std::sqrt(t / (M_PI * d))));
    const double exact = std::exp(-exponent);
    const double got = counts.mean(static_cast<std::size_t>(a), k);
    const double se = std::sqrt(exact * (1.0 - exact) / trials);
    EXPECT_LE(std::fabs(got - exact), 4.0 * se) << t / kPs << " ps: " << got << " against " << exact;
  }
  EXPECT_GT(mean_b, 200.0);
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
