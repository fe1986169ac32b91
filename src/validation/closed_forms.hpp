// Closed-form results of diffusion, first-order kinetics and diffusion-
// controlled reactions that the validation compares the simulation with.
// Lengths in metres, times in seconds, diffusion coefficients in m^2/s;
// D is the relative diffusion coefficient of a pair, the sum of the two
// partners' coefficients.
#pragma once

#include <cstdint>
#include <vector>

namespace radsim::validation {

// Free diffusion: the mean squared separation r0^2 + 6 D tau of a pair that
// starts at distance r0.
double mean_squared_separation(double r0, double d, double tau);

// The law of the separation |r0 + G|, G a Gaussian vector of variance
// sigma^2 = 2 D tau per axis (a non-central chi law with three degrees of
// freedom): its distribution function P(|r0 + G| <= r) and its complement.
double separation_cdf(double r, double r0, double sigma);
double separation_sf(double r, double r0, double sigma);

// The probability of each bin [edges[j], edges[j+1]) under that law
// (edges.size() - 1 values), each from whichever of the two functions
// keeps its digits.
std::vector<double> separation_bin_probabilities(const std::vector<double>& edges, double r0,
                                                 double sigma);

// Smoluchowski: the fraction of pairs that started at r0 > R and have met
// an absorbing sphere of radius R by time tau, (R / r0) erfc((r0 - R) /
// sqrt(4 D tau)).
double neutral_reacted_fraction(double reaction_radius, double r0, double d, double tau);

// A pair that started at r0 > R and reacts at the sphere R by the radiation
// boundary condition D dc/dr = kappa c (kappa in m/s): the fraction that
// has reacted by tau (Carslaw and Jaeger's sphere with radiation at its
// surface; Collins and Kimball 1949),
//   (R / r0) h [erfc(u) - exp(-u^2) erfcx(u + a sqrt(D tau))],
// u = (r0 - R) / sqrt(4 D tau), a = (1 + kappa R / D) / R, h = kappa R /
// (kappa R + D) the fraction that ever reacts from contact. (The product
// exp(a (r0 - R) + a^2 D tau) erfc(u + a sqrt(D tau)) of the textbook form
// is written as exp(-u^2) erfcx(...), which does not overflow.)
double radiation_reacted_fraction(double reaction_radius, double r0, double d, double kappa, double tau);

// exp(y^2) erfc(y) for y >= 0.
double scaled_erfc(double y);

// The continuity correction of a boundary that is looked at only at the end
// of each time step: -zeta(1/2) / sqrt(2 pi) = 0.5826, the shift in units
// of the per-step standard deviation of the displacement normal to it.
double continuity_coefficient();

// The radius that a sphere of radius R checked every dt acts as for a pair
// of relative coefficient D: R - 0.5826 sqrt(2 D dt).
double corrected_radius(double reaction_radius, double d, double dt);

// Onsager: the probability that a pair at r0 with the attraction
// -kT rc / r (rc > 0; rc < 0 repels) ever meets the absorbing sphere R,
// (1 - exp(-rc / r0)) / (1 - exp(-rc / R)); R / r0 when rc = 0.
double onsager_limit(double onsager_radius, double r0, double reaction_radius);

// The same between an absorbing sphere R and a second absorbing sphere
// outer > r0 (the pair lost once it reaches it): (exp(-rc/outer) -
// exp(-rc/r0)) / (exp(-rc/outer) - exp(-rc/R)).
double two_sphere_limit(double onsager_radius, double r0, double reaction_radius, double outer);

// The target problem: a static A among B's diffusing with D, initially
// uniform at concentration c (per m^3) everywhere, also inside R, and
// independent (a Poisson field), each reacting at its first contact with
// the sphere R. A B at r <= R reacts at once, one at r > R by tau with
// probability (R / r) erfc((r - R) / sqrt(4 D tau)); summed over the field,
// A survives with exp(-c [4/3 pi R^3 + 4 pi D R (tau + 2 R sqrt(tau / (pi D)))]).
double target_survival(double concentration, double reaction_radius, double d, double tau);

// What the B's beyond a ball of radius L about A would add to that
// exponent by tau: 4 pi c R int_L^inf r erfc((r - R) / sqrt(4 D tau)) dr.
// A run that places the B's in the ball survives with exp(+ this) times
// target_survival.
double target_edge_exponent(double concentration, double reaction_radius, double d, double tau, double ball);

// First-order loss tested once a step: the survival after `steps` tests of
// survival probability q each, q^steps, and the continuous exp(-k tau).
double stepwise_survival(double step_survival, int64_t steps);
double exponential_survival(double rate, double tau);

}  // namespace radsim::validation
