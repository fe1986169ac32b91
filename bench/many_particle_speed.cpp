// The many-particle engine's speed, measured side by side on one core:
//
//   many_particle_speed spur [trials]        a spur of 6 ion pairs to 1 us: growing steps against 0.1 ps steps
//   many_particle_speed scaling [steps] [n]  cost per particle and step at 10 .. 10,000 particles (or n of them)
//   many_particle_speed track [trials]       a track segment of 1,000 species to 1 us
//   many_particle_speed reference [steps]    the engine against the plain reference at 1,000 particles
//
// Each prints what it ran and the CPU time per trial or per particle and
// step (docs/MANY_PARTICLE.md has the figures).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "many_particle/model.hpp"
#include "many_particle/trial.hpp"
#include "many_particle_reference.hpp"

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

void add_sphere(chem::Chemistry& c, int32_t s, double radius_nm, int64_t n) {
  chem::StartEntry e;
  e.placement = chem::Placement::sphere;
  e.species = s;
  e.count = n;
  e.radius = radius_nm * kNm;
  c.start.push_back(e);
}

// The species of water radiolysis and their reactions among themselves
// (contact radii of about half a nanometre, every contact reacting).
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

struct Ran {
  double cpu = 0.0;
  int64_t steps = 0, particle_steps = 0;
  std::vector<double> counts;  // at the last report time, summed over trials
};

// Trials 1..n of the chemistry, one after another on this thread.
Ran run(const chem::Chemistry& c, int32_t n) {
  const ManyParticleModel model(config(c));
  mp::ManyParticleTrial trial(model.tables());
  Ran out;
  out.counts.assign(c.species.size(), 0.0);
  const double t0 = cpu_seconds();
  for (int32_t k = 1; k <= n; ++k) {
    bool more = trial.start(7, k);
    while (more) {
      out.particle_steps += static_cast<int64_t>(trial.particles().size());
      more = trial.step();
    }
    const TrialRecord& r = trial.record();
    out.steps += r.taken.single_steps;
    for (std::size_t s = 0; s < c.species.size(); ++s) {
      out.counts[s] += static_cast<double>(r.tallies[model.tables().count_at(model.tables().ntimes - 1, static_cast<int32_t>(s))]);
    }
  }
  out.cpu = cpu_seconds() - t0;
  return out;
}

chem::Chemistry spur() {
  chem::Chemistry c;
  const Water w = water(c);
  add_gaussian(c, w.e, 4.0, 6, {0, 0, 0});
  add_gaussian(c, w.oh, 1.0, 6, {0, 0, 0});
  add_gaussian(c, w.h3o, 1.0, 6, {0, 0, 0});
  c.end_time = 1e-6;
  c.report_times = log_times(10.0, 1e6, 1);
  return c;
}

void print_counts(const chem::Chemistry& c, const Ran& r, int32_t trials) {
  std::printf("  counts per trial at %.0f ps:", c.report_times.back() / kPs);
  for (std::size_t s = 0; s < c.species.size(); ++s) std::printf(" %s %.3f", c.species[s].name.c_str(), r.counts[s] / trials);
  std::printf("\n");
}

void spur_measure(int32_t trials) {
  chem::Chemistry c = spur();
  if (const char* e = std::getenv("CONTACT_PROBABILITY")) c.stepping.contact_probability = std::atof(e);
  if (const char* e = std::getenv("COULOMB_ENERGY_KT")) c.stepping.coulomb_energy_kT = std::atof(e);
  const Ran grow = run(c, trials);
  std::printf("spur of 6 ion pairs to 1 us, growing steps: %d trials, %.3f ms a trial, %.0f steps a trial\n", trials,
              1e3 * grow.cpu / trials, static_cast<double>(grow.steps) / trials);
  print_counts(c, grow, trials);
  c.stepping.fixed = true;
  const int32_t fixed_trials = std::max(1, trials / 500);
  const Ran fixed = run(c, fixed_trials);
  std::printf("spur of 6 ion pairs to 1 us, fixed 0.1 ps steps: %d trials, %.3f s a trial, %.0f steps a trial\n",
              fixed_trials, fixed.cpu / fixed_trials, static_cast<double>(fixed.steps) / fixed_trials);
  print_counts(c, fixed, fixed_trials);
  std::printf("  growing steps are %.0f times cheaper a trial\n", (fixed.cpu / fixed_trials) / (grow.cpu / trials));
}

// n particles at a fixed concentration (0.1 M of neutral A and B reacting
// at 0.5 nm, and 1 mM of each of two ions reacting too, under a constant
// permittivity of 80), 0.1 ps steps.
chem::Chemistry homogeneous(int64_t n, int32_t steps) {
  chem::Chemistry c;
  const int32_t a = add_species(c, "A", 5e-9, 0), b = add_species(c, "B", 5e-9, 0);
  const int32_t p = add_species(c, "P", 5e-9, 1), m = add_species(c, "M", 5e-9, -1);
  add_reaction(c, a, b, {}, 0.5);
  add_reaction(c, p, m, {}, 0.5);
  c.medium.permittivity = chem::Permittivity::constant;
  c.medium.relative_permittivity = 80.0;
  const double neutral = 0.1 * 6.02214076e23 * 1e3 * 1e-27;  // per nm^3
  const double ions = 0.001 * 6.02214076e23 * 1e3 * 1e-27;
  const double total = 2 * neutral + 2 * ions;
  const double radius = std::cbrt(static_cast<double>(n) / total / (4.0 / 3.0 * M_PI));
  const int64_t ni = std::max<int64_t>(1, static_cast<int64_t>(std::llround(static_cast<double>(n) * ions / total)));
  add_sphere(c, a, radius, n / 2 - ni);
  add_sphere(c, b, radius, n / 2 - ni);
  add_sphere(c, p, radius, ni);
  add_sphere(c, m, radius, ni);
  c.stepping.fixed = true;
  c.end_time = c.stepping.first_time + steps * c.stepping.min_step;
  c.report_times = {c.end_time};
  return c;
}

void scaling(int32_t steps, int64_t only) {
  for (const int64_t n : {10, 100, 1000, 10000}) {
    if (only > 0 && n != only) continue;
    const chem::Chemistry c = homogeneous(n, steps);
    const int32_t trials = static_cast<int32_t>(std::max<int64_t>(1, 20000 / n));
    const Ran r = run(c, trials);
    std::printf("%6lld particles (0.1 M neutral, 1 mM ions), %d steps of 0.1 ps, %d trials: %.0f ns a particle and step\n",
                static_cast<long long>(n), steps, trials, 1e9 * r.cpu / static_cast<double>(r.particle_steps));
  }
}

// 333 ion pairs along 1 um of a line (a spur of one ion pair every 3 nm):
// 999 species.
chem::Chemistry track() {
  chem::Chemistry c;
  const Water w = water(c);
  for (int k = 0; k < 333; ++k) {
    const double z = -500.0 + 3.0 * (k + 0.5);
    add_gaussian(c, w.e, 4.0, 1, {0, 0, z});
    add_gaussian(c, w.oh, 1.0, 1, {0, 0, z});
    add_gaussian(c, w.h3o, 1.0, 1, {0, 0, z});
  }
  c.end_time = 1e-6;
  c.report_times = log_times(10.0, 1e6, 1);
  return c;
}

void track_measure(int32_t trials) {
  chem::Chemistry c = track();
  if (const char* e = std::getenv("CONTACT_PROBABILITY")) c.stepping.contact_probability = std::atof(e);
  if (const char* e = std::getenv("COULOMB_ENERGY_KT")) c.stepping.coulomb_energy_kT = std::atof(e);
  const Ran r = run(c, trials);
  std::printf("track segment of 999 species (333 ion pairs along 1 um) to 1 us: %d trials, %.3f s a trial, %.0f steps a trial\n",
              trials, r.cpu / trials, static_cast<double>(r.steps) / trials);
  print_counts(c, r, trials);
}

void reference_measure(int32_t steps) {
  const chem::Chemistry c = homogeneous(1000, steps);
  const Ran e = run(c, 3);
  double t0 = cpu_seconds();
  int64_t ref_steps = 0;
  for (int k = 1; k <= 3; ++k) ref_steps += test::reference_trial(c, 7, k).steps;
  const double ref = cpu_seconds() - t0;
  std::printf("1000 particles, %d steps of 0.1 ps: engine %.2f ms a step, reference %.2f ms a step (%.0f times)\n", steps,
              1e3 * e.cpu / static_cast<double>(e.steps), 1e3 * ref / static_cast<double>(ref_steps),
              (ref / static_cast<double>(ref_steps)) / (e.cpu / static_cast<double>(e.steps)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int32_t n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "spur") {
    spur_measure(n > 0 ? n : 1000);
  } else if (what == "scaling") {
    scaling(n > 0 ? n : 100, argc > 3 ? std::atoll(argv[3]) : 0);
  } else if (what == "track") {
    track_measure(n > 0 ? n : 3);
  } else if (what == "reference") {
    reference_measure(n > 0 ? n : 20);
  } else {
    std::fprintf(stderr, "usage: many_particle_speed spur|scaling|track|reference [count]\n");
    return 2;
  }
  return 0;
}
