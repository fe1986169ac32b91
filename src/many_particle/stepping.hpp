// How long the next step is (docs/MANY_PARTICLE.md, "The stepping rule").
//
// The schedule: min_step at the first time, then at most growth times the
// step before and at most max_step; never past the next report time (steps
// land on each) or the end. chem::Stepping::fixed: min_step every step.
//
// The bound of the gaps: a step longer than min_step is no longer than any
// reactive pair not in an encounter, and any particle near a target's
// surface that the surface changes, allows. A pair at distance r > R from
// its contact sphere, gap g = r - R, whose separation diffuses with D (the
// sum of the two), reaches the sphere within a time tau with probability
//   P(tau) = (R / r) erfc(g / sqrt(4 D tau))
// (Smoluchowski's first passage of a free pair). The bound is the tau at
// which P = eps, the chemistry's contact_probability:
//   tau = g^2 / (4 D y^2),  erfc(y) = eps r / R,   none when eps r / R >= 1.
// A pair held in an encounter, or within its sphere, allows min_step. A
// particle at distance d from the surface of a target whose slowing, rate
// or region matters to it crosses it within tau with probability at most
// erfc(d / sqrt(4 D tau)) (the one-dimensional first passage, D its
// coefficient as slowed at the step's start): the bound is d^2 / (4 D y^2)
// with erfc(y) = eps. So every step longer than min_step gives each pair a
// chance of at most eps to meet, and each such particle a chance of at most
// eps to cross the surface: contacts, encounters and crossings happen, but
// for that chance, at steps as short as where they are resolved.
//
// With coulomb_energy_kT = kappa > 0, a step longer than min_step also
// changes no charged pair's Coulomb energy by more than kappa kT across
// the pair's spread in the step (coulomb_bound below).
#pragma once

#include <cmath>
#include <limits>

#include "model/chemistry.hpp"

namespace radsim::mp {

inline constexpr double kNoBound = std::numeric_limits<double>::infinity();

// The schedule's step from now, after a step of `last` (0 before the first).
double scheduled_step(const chem::Stepping& st, double last, double now, double until);

// The bound of one pair: radius R, distance r, relative diffusion d, held
// in an encounter, eps the contact probability. 0 when held or within R;
// kNoBound when it allows any step (eps r / R >= 1, or nothing moves).
double pair_bound(double radius, double r, double d, bool held, double eps);

// The bound of a charged pair's drift: no step moves the pair by its drift
// by more than kDriftShare of its distance, D |q_i q_j| r_c dt / r^2 <=
// kDriftShare r, so that the field it drifts in changes by at most about
// twice that share over the step (the Euler drift's condition in a 1 / r^2
// field). r_c: the Onsager length.
inline constexpr double kDriftShare = 0.1;
inline double drift_bound(double r, double d, double charges, double r_c) {
  const double k = (d * charges) * r_c;
  if (!(k > 0.0)) return kNoBound;
  return kDriftShare * (r * r * r) / k;
}
// The distance within which a pair can bind a step of dt by its drift.
inline double drift_reach(double d, double charges, double r_c, double dt) {
  return std::cbrt(((d * charges) * r_c) * dt / kDriftShare);
}

// The bound of a charged pair's Coulomb energy across its step's spread.
// The drift's bound keeps the Euler drift's field near its value at the
// start for the drift's own displacement, but at grown steps the diffusive
// spread of a pair a few nm apart is as large as its distance, and the
// pair's moves sample a field that the start's misses (an attracting pair
// reacts less often at grown steps than at fixed small ones: an isolated
// e_aq + H3O+ pair 12 % less by 1 ns). The pair's energy
// is U(r) = |q_i q_j| r_c / r in kT (r_c the Onsager length at the step's
// start), whose change across the spread 2 sqrt(d dt) of the separation in
// a step is, to first order, |U'(r)| 2 sqrt(d dt) = |q_i q_j| r_c 2
// sqrt(d dt) / r^2. Keeping that at most kappa (coulomb_energy_kT):
//   sqrt(d dt) <= kappa r^2 / (2 |q_i q_j| r_c),
//   dt <= (kappa r^2 / (|q_i q_j| r_c))^2 / (4 d).
// kNoBound when kappa is 0 (no such bound) or nothing drifts or moves.
inline double coulomb_bound(double r, double d, double charges, double r_c, double kappa) {
  const double k = charges * r_c;
  if (!(kappa > 0.0) || !(k > 0.0) || !(d > 0.0)) return kNoBound;
  const double s = kappa * (r * r) / k;
  return (s * s) / (4.0 * d);
}
// The distance within which a pair can bind a step of dt by its energy:
// the r of coulomb_bound(r) = dt, r^2 = 2 |q_i q_j| r_c sqrt(d dt) / kappa
// (the bound grows with r, so no pair beyond it binds dt). 0 when off.
inline double coulomb_reach(double d, double charges, double r_c, double dt, double kappa) {
  if (!(kappa > 0.0)) return 0.0;
  return std::sqrt(2.0 * (charges * r_c) * std::sqrt(d * dt) / kappa);
}

// The distance within which a pair of relative diffusion d can bind a step
// of dt by its contact: radius + 2 y_max sqrt(d dt), y_max the x of
// erfc(x) = eps (the largest y the bound takes, at r = R).
inline double bound_reach(double radius, double d, double dt, double y_max) {
  return radius + 2.0 * y_max * std::sqrt(d * dt);
}

// The bound of a particle at distance dist from a surface that matters to it.
inline double surface_bound(double dist, double d, double y_max) {
  if (!(d > 0.0)) return kNoBound;
  return (dist * dist) / ((4.0 * d) * (y_max * y_max));
}

// The step taken: the schedule's, shortened to the bound but never below
// min_step (nor past the schedule's end of it).
inline double bounded_step(const chem::Stepping& st, double scheduled, double bound) {
  if (st.fixed || bound >= scheduled) return scheduled;
  return bound > st.min_step ? bound : (st.min_step < scheduled ? st.min_step : scheduled);
}

}  // namespace radsim::mp
