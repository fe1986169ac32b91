// Independent reaction times against the many-particle engine, side by
// side on one core, on the same chemistry and the same start positions
// (trial k of either method places its particles from the same uniforms):
//
//   irt_speed spur [trials] [n]  a spur of n ion pairs (6) to 1 us: cost per trial, and the
//                                species' mean counts at every report time by both methods
//   irt_speed cluster [trials]   one A against a cluster of 6 B, no charges, no products: the
//                                independence of pairs against the step engine
//   irt_speed track [trials]     track segments of 1,000 and 10,000 species to 1 us: cost per trial
//   irt_speed scaling [trials]   independent reaction times from 1,000 to 100,000 species at one LET
//   irt_speed pair [trials]      an isolated e_aq + H3O+ pair: the reacted fraction by both methods
//                                and by the radial Smoluchowski equation
//
// CONTACT_PROBABILITY=p in the environment sets the step engine's
// stepping.contact_probability (0.1 by default) in every one; FIXED=1 ends
// spur, cluster and pair at 1 ns and has the step engine take fixed steps
// of 0.1 ps (its plain form). docs/IRT.md has the figures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "irt/model.hpp"
#include "irt/trial.hpp"
#include "many_particle/model.hpp"
#include "many_particle/trial.hpp"
#include "validation/smoluchowski.hpp"

using namespace radsim;

namespace {

constexpr double kNm = 1e-9, kPs = 1e-12;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int32_t add_species(chem::Chemistry& c, const char* name, double d, int32_t q) {
  c.species.push_back(chem::Species{name, d, q});
  return static_cast<int32_t>(c.species.size()) - 1;
}

void add_reaction(chem::Chemistry& c, int32_t a, int32_t b, std::vector<int32_t> products, double radius_nm) {
  chem::PairReaction r;
  r.reactants = {std::min(a, b), std::max(a, b)};
  r.products = std::move(products);
  r.radius = radius_nm * kNm;
  c.reactions.push_back(r);
}

void add_gaussian(chem::Chemistry& c, int32_t s, double rms_nm, int64_t n, std::array<double, 3> centre_nm) {
  chem::StartEntry e;
  e.placement = chem::Placement::gaussian;
  e.species = s;
  e.count = n;
  e.rms = rms_nm * kNm;
  e.centre = {centre_nm[0] * kNm, centre_nm[1] * kNm, centre_nm[2] * kNm};
  c.start.push_back(e);
}

// The species of water radiolysis and their reactions among themselves, as
// the many-particle engine's measurements have them (bench/many_particle_speed.cpp).
struct Water {
  int32_t e, oh, h3o, h, ohm, h2o2, h2;
};
Water water(chem::Chemistry& c) {
  Water w{};
  w.e = add_species(c, "e_aq", 4.9e-9, -1);
  w.oh = add_species(c, "OH", 2.8e-9, 0);
  w.h3o = add_species(c, "H3O+", 9.0e-9, 1);
  w.h = add_species(c, "H", 7.0e-9, 0);
  w.ohm = add_species(c, "OH-", 5.3e-9, -1);
  w.h2o2 = add_species(c, "H2O2", 2.3e-9, 0);
  w.h2 = add_species(c, "H2", 4.8e-9, 0);
  add_reaction(c, w.e, w.oh, {w.ohm}, 0.55);
  add_reaction(c, w.e, w.h3o, {w.h}, 0.5);
  add_reaction(c, w.e, w.e, {w.h2, w.ohm, w.ohm}, 0.5);
  add_reaction(c, w.e, w.h, {w.h2, w.ohm}, 0.55);
  add_reaction(c, w.e, w.h2o2, {w.oh, w.ohm}, 0.5);
  add_reaction(c, w.oh, w.oh, {w.h2o2}, 0.5);
  add_reaction(c, w.oh, w.h, {}, 0.43);
  add_reaction(c, w.h, w.h, {w.h2}, 0.45);
  add_reaction(c, w.h3o, w.ohm, {}, 0.45);
  return w;
}

std::vector<double> log_times(double from_ps, double to_ps, int per_decade) {
  std::vector<double> t;
  for (double v = from_ps; v <= to_ps * (1 + 1e-9); v *= std::pow(10.0, 1.0 / per_decade)) t.push_back(v * kPs);
  t.back() = to_ps * kPs;
  return t;
}

RunConfig config(const chem::Chemistry& c) {
  RunConfig cfg;
  cfg.model.chemistry = c;
  cfg.model.run.trials = 1;
  cfg.model.run.streams = Streams::per_trial;
  return cfg;
}

// The mean counts of every species at every report time, with standard errors.
struct Ran {
  double cpu = 0.0;
  int32_t trials = 0;
  std::vector<std::vector<double>> sum, sumsq;  // [time][species]
  int64_t pairs = 0, reactions = 0;
  double mean(std::size_t k, std::size_t s) const { return sum[k][s] / trials; }
  double error(std::size_t k, std::size_t s) const {
    const double m = mean(k, s);
    return std::sqrt(std::max(0.0, sumsq[k][s] / trials - m * m) / (trials - 1));
  }
};

// FIXED=1: the run ends at 1 ns, and the step engine steps 0.1 ps at a time.
void fixed_if_asked(chem::Chemistry& c) {
  if (std::getenv("FIXED") == nullptr) return;
  c.stepping.fixed = true;
  c.end_time = std::min(c.end_time, 1e-9 + c.stepping.first_time);
  while (c.report_times.size() > 1 && c.report_times.back() > c.end_time) c.report_times.pop_back();
  c.report_times.back() = std::min(c.report_times.back(), c.end_time);
}

// Trials 1..n of the chemistry by one method, one after another on this thread.
Ran run(chem::Chemistry c, int32_t n, bool irt) {
  if (const char* e = std::getenv("CONTACT_PROBABILITY"); e != nullptr && !irt) {
    c.stepping.contact_probability = std::atof(e);
  }
  const ManyParticleModel step_model(config(c));
  const mp::Tables& t = step_model.tables();
  const irt::Tables it = irt::make_tables(t);
  mp::ManyParticleTrial step_trial(t);
  irt::IrtTrial irt_trial(it);
  Trial& trial = irt ? static_cast<Trial&>(irt_trial) : static_cast<Trial&>(step_trial);
  Ran out;
  out.trials = n;
  out.sum.assign(static_cast<std::size_t>(t.ntimes), std::vector<double>(c.species.size(), 0.0));
  out.sumsq = out.sum;
  const double t0 = cpu_seconds();
  for (int32_t k = 1; k <= n; ++k) {
    bool more = trial.start(7, k);
    while (more) more = trial.step();
    const TrialRecord& r = trial.record();
    for (int32_t q = 0; q < t.ntimes; ++q) {
      for (std::size_t s = 0; s < c.species.size(); ++s) {
        const double v = static_cast<double>(r.tallies[t.count_at(q, static_cast<int32_t>(s))]);
        out.sum[static_cast<std::size_t>(q)][s] += v;
        out.sumsq[static_cast<std::size_t>(q)][s] += v * v;
      }
    }
    if (irt) {
      out.pairs += irt_trial.pairs_drawn();
      out.reactions += irt_trial.reactions_taken();
    }
  }
  out.cpu = cpu_seconds() - t0;
  return out;
}

// n ion pairs: the electrons in a Gaussian of 4 nm rms, OH and H3O+ in
// one of 1 nm.
chem::Chemistry spur(int n) {
  chem::Chemistry c;
  const Water w = water(c);
  add_gaussian(c, w.e, 4.0, n, {0, 0, 0});
  add_gaussian(c, w.oh, 1.0, n, {0, 0, 0});
  add_gaussian(c, w.h3o, 1.0, n, {0, 0, 0});
  c.end_time = 1e-6;
  c.report_times = log_times(10.0, 1e6, 1);
  return c;
}

// A segment of n_pairs ion pairs, one every 3 nm along the z axis.
chem::Chemistry track(int n_pairs) {
  chem::Chemistry c;
  const Water w = water(c);
  const double half = 1.5 * n_pairs;
  for (int k = 0; k < n_pairs; ++k) {
    const double z = -half + 3.0 * (k + 0.5);
    add_gaussian(c, w.e, 4.0, 1, {0, 0, z});
    add_gaussian(c, w.oh, 1.0, 1, {0, 0, z});
    add_gaussian(c, w.h3o, 1.0, 1, {0, 0, z});
  }
  c.end_time = 1e-6;
  c.report_times = log_times(10.0, 1e6, 1);
  return c;
}

void print_comparison(const chem::Chemistry& c, const Ran& a, const Ran& b, const char* an, const char* bn) {
  std::printf("  %-10s %-8s %-22s %-22s %s\n", "time_ps", "species", an, bn, "difference (z)");
  for (std::size_t k = 0; k < c.report_times.size(); ++k) {
    for (std::size_t s = 0; s < c.species.size(); ++s) {
      const double d = a.mean(k, s) - b.mean(k, s), e = std::hypot(a.error(k, s), b.error(k, s));
      std::printf("  %-10.0f %-8s %8.4f +- %-9.4f %8.4f +- %-9.4f %+8.4f +- %.4f (%+.1f, %+.1f %%)\n",
                  c.report_times[k] / kPs, c.species[s].name.c_str(), a.mean(k, s), a.error(k, s), b.mean(k, s),
                  b.error(k, s), d, e, e > 0 ? d / e : 0.0, b.mean(k, s) > 0 ? 100.0 * d / b.mean(k, s) : 0.0);
    }
  }
}

void spur_measure(int32_t trials, int n) {
  chem::Chemistry c = spur(n);
  fixed_if_asked(c);
  const int32_t step_trials = std::max(2, trials / 10);
  const Ran irt = run(c, trials, true);
  const Ran step = run(c, step_trials, false);
  std::printf("spur of %d ion pairs to %.0f ps: irt %.1f us a trial (%d trials), step %.3f ms a trial (%d trials): "
              "irt %.0f times faster\n",
              n, c.end_time / kPs, 1e6 * irt.cpu / trials, trials, 1e3 * step.cpu / step_trials, step_trials,
              (step.cpu / step_trials) / (irt.cpu / trials));
  std::printf("  the step engine with the time-dependent permittivity, irt with the static one:\n");
  print_comparison(c, irt, step, "irt", "step");
  c.medium.permittivity = chem::Permittivity::constant;
  c.medium.relative_permittivity = 80.19;
  const Ran step80 = run(c, step_trials, false);
  std::printf("  both with the static permittivity 80.19:\n");
  print_comparison(c, irt, step80, "irt", "step (80.19)");
}

void track_measure(int32_t trials) {
  for (const int pairs : {333, 3333}) {
    const chem::Chemistry c = track(pairs);
    const int32_t irt_trials = std::max(1, trials * 1000 / pairs);
    const Ran irt = run(c, irt_trials, true);
    const int32_t step_trials = std::max(1, trials / 3);
    const Ran step = run(c, step_trials, false);
    const std::size_t last = c.report_times.size() - 1;
    std::printf("track segment of %d species (%d ion pairs along %.0f nm) to 1 us: irt %.2f ms a trial (%d trials, "
                "%.0f pair times drawn, %.0f reactions), step %.2f s a trial (%d trials): irt %.0f times faster\n",
                3 * pairs, pairs, 3.0 * pairs, 1e3 * irt.cpu / irt_trials, irt_trials,
                static_cast<double>(irt.pairs) / irt_trials, static_cast<double>(irt.reactions) / irt_trials,
                step.cpu / step_trials, step_trials, (step.cpu / step_trials) / (irt.cpu / irt_trials));
    std::printf("  counts per trial at 1 us, irt / step:");
    for (std::size_t s = 0; s < c.species.size(); ++s) {
      std::printf(" %s %.1f / %.1f", c.species[s].name.c_str(), irt.mean(last, s), step.mean(last, s));
    }
    std::printf("\n");
  }
}

void scaling(int32_t trials) {
  double first = 0.0;
  for (const int pairs : {333, 1000, 3333, 10000, 33333}) {
    const chem::Chemistry c = track(pairs);
    const int32_t n = std::max(1, trials * 333 / pairs);
    const Ran r = run(c, n, true);
    const double species = 3.0 * pairs;
    const double per = r.cpu / n;
    const double nlogn = per / (species * std::log2(species));
    if (first == 0.0) first = nlogn;
    std::printf("%6.0f species along %6.0f nm to 1 us: %8.2f ms a trial (%d trials), %.0f pair times drawn and %.2f "
                "reactions a species; %.1f ns per n log2 n (%.2f of the first)\n",
                species, 3.0 * pairs, 1e3 * per, n, static_cast<double>(r.pairs) / n / species,
                static_cast<double>(r.reactions) / n / species, 1e9 * nlogn, nlogn / first);
  }
}

// One A (D 4.9e-9 m^2/s, a Gaussian of 4 nm rms) and 6 B (2.8e-9, 1 nm
// rms), A + B -> nothing at 0.55 nm, to 1 ns: exact but for the pairs'
// independence (independent reaction times) and the steps (the engine).
void cluster_measure(int32_t trials) {
  chem::Chemistry c;
  const int32_t a = add_species(c, "A", 4.9e-9, 0), b = add_species(c, "B", 2.8e-9, 0);
  add_reaction(c, a, b, {}, 0.55);
  add_gaussian(c, a, 4.0, 1, {0, 0, 0});
  add_gaussian(c, b, 1.0, 6, {0, 0, 0});
  c.end_time = 1e-9 + c.stepping.first_time;
  c.report_times = {1e-11 + c.stepping.first_time, 1e-10 + c.stepping.first_time, c.end_time};
  fixed_if_asked(c);
  const Ran irt = run(c, trials, true);
  const Ran step = run(c, std::max(2, trials / 10), false);
  std::printf("one A against a cluster of 6 B to 1 ns (%d irt trials, %d step trials):\n", trials, step.trials);
  print_comparison(c, irt, step, "irt", "step");
}

// e_aq + H3O+ from 1.5 nm, both methods at a constant permittivity of 80.
void pair_measure(int32_t trials) {
  chem::Chemistry c;
  const int32_t e = add_species(c, "e_aq", 4.9e-9, -1), h = add_species(c, "H3O+", 9.0e-9, 1);
  add_reaction(c, e, h, {}, 0.5);
  c.medium.permittivity = chem::Permittivity::constant;
  c.medium.relative_permittivity = 80.0;
  const double r0 = 1.5;
  for (int32_t s : {e, h}) {
    chem::StartEntry p;
    p.placement = chem::Placement::point;
    p.species = s;
    p.count = 1;
    p.position = {s == e ? r0 * kNm : 0.0, 0.0, 0.0};
    c.start.push_back(p);
  }
  c.end_time = 1e-6 + c.stepping.first_time;
  c.report_times = {};
  for (double t : {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6}) c.report_times.push_back(t + c.stepping.first_time);
  fixed_if_asked(c);
  const Ran irt = run(c, trials, true);
  const int32_t step_trials = std::max(2, trials / 10);
  const Ran step = run(c, step_trials, false);
  validation::SmoluchowskiPair pair;
  pair.diffusion = 4.9e-9 + 9.0e-9;
  pair.reaction_radius = 0.5 * kNm;
  pair.start_radius = r0 * kNm;
  const double rc = irt::static_onsager_length(c.medium);
  pair.onsager_radius = [rc](double) { return rc; };
  std::vector<double> times;
  for (double t : c.report_times) times.push_back(t - c.stepping.first_time);
  const std::vector<double> exact = validation::smoluchowski_reacted_fraction(pair, times);
  std::printf("e_aq + H3O+ from %.1f nm, R 0.5 nm, eps 80 (r_c %.3f nm): reacted fraction by time\n", r0, rc / kNm);
  std::printf("  %-8s %-20s %-20s %-10s %s\n", "time_s", "irt", "step", "exact", "irt - step");
  for (std::size_t k = 0; k < times.size(); ++k) {
    const double wi = 1.0 - irt.mean(k, 0), ws = 1.0 - step.mean(k, 0);
    const double d = wi - ws, err = std::hypot(irt.error(k, 0), step.error(k, 0));
    std::printf("  %-8.0e %.4f +- %.4f    %.4f +- %.4f    %.4f     %+.4f +- %.4f\n", times[k], wi, irt.error(k, 0), ws,
                step.error(k, 0), exact[k], d, err);
  }
  std::printf("  (%d irt trials, %d step trials)\n", trials, step_trials);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int32_t n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "spur") {
    spur_measure(n > 0 ? n : 20000, argc > 3 ? std::atoi(argv[3]) : 6);
  } else if (what == "cluster") {
    cluster_measure(n > 0 ? n : 40000);
  } else if (what == "track") {
    track_measure(n > 0 ? n : 3);
  } else if (what == "scaling") {
    scaling(n > 0 ? n : 30);
  } else if (what == "pair") {
    pair_measure(n > 0 ? n : 100000);
  } else {
    std::fprintf(stderr, "usage: irt_speed spur|cluster|track|scaling|pair [trials] [ion pairs]\n");
    return 2;
  }
  return 0;
}
