// The pseudo-first-order kinetics of a partially diffusion-controlled
// pair, exact for the continuous model of the many-particle engine's
// contact rule: one static A among independent B's (a Poisson field,
// uniform at concentration c everywhere, also inside sigma) diffusing with
// D; a B reacts at the first contact of an encounter with the sphere sigma
// with probability p, and an encounter that does not react holds the pair,
// with no contact, until it is farther than b = sigma + margin, when the
// next contact starts a new encounter.
//
// A survives to t with exp(-c Phi(t)), Phi(t) = int P_r(t) d^3r, P_r the
// probability that a B started at r has reacted by t. The rule is a chain
// of independent stages whose Laplace transforms (kappa = sqrt(s / D)) are
// those of free diffusion:
//   first contact from r >= sigma:   F_r = (sigma / r) exp(-(r - sigma) kappa)
//   hold from rho <= b to b:         H_rho = (b / rho) sinh(rho kappa) / sinh(b kappa)
//   return from b to sigma:          G = (sigma / b) exp(-(b - sigma) kappa)
// so that a contact leads to a reaction with the transform
// Q = p / (1 - (1 - p) H_sigma G) (p at once, else a hold, a return and Q
// again), and a B inside sigma at the start is in contact at once:
// p + (1 - p) H_r G Q. Integrated over space,
//   s Phi^(s) = 4 pi sigma (sigma / kappa + 1 / kappa^2) Q + 4/3 pi sigma^3 p
//             + (1 - p) G Q 4 pi b [sigma cosh(sigma kappa) / kappa - sinh(sigma kappa) / kappa^2] / sinh(b kappa),
// which Phi(t) is found from by the fixed Talbot contour (Abate and
// Valko 2004). At p = 1 it is the target problem's closed form.
//
// As t grows, Phi(t) -> 4 pi D a (t + 2 a sqrt(t / (pi D))) + const, with
// a = sigma P, P = p / (1 - (1 - p) sigma / b) the probability that a pair
// once in contact ever reacts: the steady rate is k = 4 pi D sigma P, the
// diffusion-limited 4 pi D sigma times P.
#pragma once

namespace radsim::validation {

struct EncounterPair {
  double diffusion = 0.0;    // relative diffusion D (m^2/s)
  double radius = 0.0;       // sigma (m)
  double probability = 1.0;  // p at the first contact of an encounter
  double margin = 0.0;       // b - sigma (m)
};

// Phi(t) (m^3) by `terms` nodes of the Talbot contour (16 to 64).
double encounter_volume(const EncounterPair& e, double t, int terms = 32);

// The probability that a pair once in contact ever reacts, P, and the
// steady rate constant 4 pi D sigma P (m^3/s).
double reaction_per_contact(const EncounterPair& e);
double steady_rate(const EncounterPair& e);

}  // namespace radsim::validation
