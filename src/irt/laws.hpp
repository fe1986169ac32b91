// The reaction-time laws of independent reaction times (docs/IRT.md): the
// time at which a pair of particles would react if it were alone, each law
// sampled exactly, by inverting its distribution function.
//
// The laws are written in the pair's clock c = S t (m^2), S the relative
// diffusion coefficient D_a + D_b, so that they depend on lengths only.
//
// Diffusion-controlled (Smoluchowski 1917): a free pair at r0 > R first
// meets the sphere of radius R by clock c with probability
//   M(c | r0) = (R / r0) erfc((r0 - R) / sqrt(4 c)),
// and never with probability 1 - R / r0. From one uniform u: the pair meets
// when u < R / r0, at c = (r0 - R)^2 / (4 [erfc^-1(u r0 / R)]^2), since
// M(c) >= u exactly when erfc^-1(u r0 / R) >= (r0 - R) / sqrt(4 c).
//
// Partially diffusion-controlled: the radiation boundary condition
// S dp/dr = kappa p at R (Collins and Kimball 1949). A pair at contact
// reacts by clock c with probability
//   W(c | R) = phi (1 - erfcx(alpha sqrt(c))),   erfcx(x) = exp(x^2) erfc(x),
// phi = kappa R / (kappa R + S) the probability that it ever does and
// alpha = (1 + kappa R / S) / R = 1 / (R (1 - phi)); a pair at r0 > R first
// meets the sphere freely (nothing reacts before), so its time is the
// meeting's plus one from contact, whose sum has the closed form of the
// region outside a sphere with radiation at its surface (Carslaw and
// Jaeger, Conduction of Heat in Solids, 2nd ed., 1959):
//   W(c | r0) = (R / r0) phi [erfc(y) - exp(-y^2) erfcx(y + alpha sqrt(c))],
//   y = (r0 - R) / sqrt(4 c).
// The time from contact, from one uniform u: none when u >= phi, else the c
// with 1 - erfcx(alpha sqrt(c)) = u / phi, found by Newton's method inside
// a bracket that always holds the root (the bounds of erfcx of Abramowitz
// and Stegun 7.1.13) until the bracket is a few units in the last place.
//
// Charged pairs (Debye 1942): in the potential kT l / r, l the signed
// Onsager length q_a q_b e^2 / (4 pi eps0 eps kT) (l > 0 repels), every
// distance is replaced by Debye's effective one
//   r_eff(r) = l / (exp(l / r) - 1)
// (r_eff(r) -> r as l -> 0) and the neutral laws are applied to the
// effective distances. The probability of ever meeting, r_eff(R) /
// r_eff(r0), is then Onsager's exact one (1938); the time law is not the
// exact solution of the Smoluchowski-Debye equation (docs/IRT.md measures
// the difference).
#pragma once

#include <cstdint>
#include <limits>

#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::irt {

inline constexpr double kNever = std::numeric_limits<double>::infinity();

// exp(x^2) erfc(x) for x >= 0, and 1 - exp(x^2) erfc(x) without the
// cancellation near x = 0 (its power series there).
double erfcx(double x);
double one_minus_erfcx(double x);
// The x >= 0 with 1 - erfcx(x) = w, given w in [0, 1] and v = 1 - w, each
// formed without cancellation by the caller (the root is taken from the
// one that keeps its digits).
double erfcx_root(double w, double v);

// Debye's effective distance r_eff(r) = l / (exp(l / r) - 1); r for l = 0.
double effective_distance(double l, double r);

// The closed forms, by clock c: M(c | r0) and W(c | r0) above (1 once r0 <= R).
double meeting_probability(double radius, double r0, double c);
double radiation_probability(double radius, double r0, double alpha, double phi, double c);

// The clock at which a free pair at r0 first meets the sphere R, from one
// uniform u; kNever when it never does. 0 when r0 <= R.
double meeting_clock(double radius, double r0, double u);
// The clock from contact to the reaction under the radiation condition,
// from one uniform u; kNever when the pair never reacts. 0 when alpha is
// infinite (every contact reacts).
double contact_clock(double alpha, double phi, double u);

// The distance |r e + sqrt(2 c) g| of a pair that started at distance r and
// diffused freely for clock c, g a Gaussian vector of unit variance per
// axis: three uniforms of s, each turned into a deviate by inversion.
double spread_distance(double r, double c, PhiloxStream& s);

// One pair reaction as independent reaction times use it.
struct PairLaw {
  int32_t reaction = 0;      // index in Chemistry::reactions, and its reaction counter
  double radius = 0.0;       // R (m)
  double diffusion = 0.0;    // S = D_a + D_b (m^2/s)
  double probability = 1.0;  // of reacting at a contact
  double release = 0.0;      // R + release margin (m)
  double onsager = 0.0;      // signed Onsager length l (m), 0: neutral or no Coulomb interaction
  double radius_eff = 0.0;   // r_eff(R)
  double phi = 1.0;          // the probability that a pair at contact ever reacts
  double alpha = kNever;     // 1 / (r_eff(R) (1 - phi)) (m^-1)
  double reach = kNever;     // the cut-off distance (m): pairs beyond it are not drawn
};

// The law of a pair reaction of contact radius R, relative diffusion S,
// contact probability p and release margin m, at the signed Onsager length
// l. A contact that does not react starts an encounter that ends at R + m,
// from where the pair meets R again with probability rho = r_eff(R) /
// r_eff(R + m) (Onsager's, R / (R + m) for a neutral pair): the pair at
// contact then reacts at all with phi = p / (1 - (1 - p) rho), the sum over
// its returns, and the radiation condition is the one of that phi,
// kappa = S phi / (R (1 - phi)), k_act = 4 pi R^2 kappa. p = 1 gives phi = 1,
// the diffusion-controlled law.
PairLaw make_pair_law(int32_t reaction, double radius, double diffusion, double probability, double margin,
                      double onsager);

// The distance beyond which a pair of law L, alone, reacts within clock c
// with a probability below eps (by the law's meeting probability, which
// bounds its reaction's): r_eff(R) / r_eff(r) erfc((r_eff(r) - r_eff(R)) /
// sqrt(4 c)) <= eps from there on. kNever when eps <= 0.
double cutoff_distance(const PairLaw& L, double c, double eps);

// How a pair's separation, known at an earlier time than its reference
// time, is brought to the reference time: both ways give the same law.
enum class Spread {
  by_meeting,  // neutral pairs: the meeting is drawn over the whole clock first (one uniform)
  direct,      // always the three deviates of spread_distance
};

// The time (s) at which a pair of law L reacts if it were alone, or kNever
// when that is later than t_end. Its separation r0 is the distance between
// the two particles' known positions; the pair starts at t_ref (when its
// younger particle was made), and the older particle's position, known at
// an earlier time, has spread by the clock c1 = D_older (t_ref - t_older)
// before it (0: known at t_ref). From there:
// - a separation within R is a contact: the pair reacts at t_ref with
//   probability p; otherwise it starts again from the release distance R + m;
// - otherwise the pair meets R at the time of the meeting law (on the
//   effective distances of a charged pair) and reacts then (phi = 1) or
//   after the time from contact.
// The spread: the separation after it is |r0 e + sqrt(2 c1) g|. With
// Spread::by_meeting a neutral pair at r0 > R draws its meeting over the
// clock c1 + S (t - t_ref) first: one that falls after c1 is the pair's
// first meeting at t_ref + (c - c1) / S; one within c1 (a meeting of
// positions before the younger particle existed, which does not count)
// goes on from the sphere for the rest of c1. The uniforms of the stream
// are used in that order, each only where it is needed.
double pair_time(const PairLaw& L, double r0, double c1, double t_ref, double t_end, PhiloxStream& s,
                 Spread spread = Spread::by_meeting);

// A first-order time: t - ln(u) / k, from one uniform u in (0, 1) (P(T - t
// > s) = P(u < exp(-k s)) = exp(-k s)); kNever for k <= 0.
double exponential_time(double t, double rate, double u);

}  // namespace radsim::irt
