// A pair reaction given by its rate constant (per M and s), turned into
// what the many-particle engine uses: a contact radius and the probability
// of reacting at the first contact of an encounter. docs/CHEMISTRY.md ("How
// a rate becomes a radius and a probability") derives every rule and gives
// its sources; in short, with D = D_A + D_B and N = 1000 N_A (per M from
// m^3 per s):
//
//   neutral pair, distinct species:  k = 4 pi N D R
//   two of one species:              k = 4 pi N D R / 2, the rate of reaction
//                                    events, d[A]/dt = -2 k [A]^2
//   charged pair:                    R replaced by the Debye effective radius
//                                    R_eff(sigma) = r_c / (exp(r_c / sigma) - 1),
//                                    r_c = q_A q_B e^2 / (4 pi eps0 eps kT)
//   partially diffusion-controlled:  1/k = 1/k_dif + 1/k_act, and
//                                    p = phi u / (1 - phi + phi u),
//                                    phi = k / k_dif, u = 1 - q, q the
//                                    probability that a pair released at
//                                    sigma + margin comes back to sigma.
#pragma once

#include <string>

#include "model/chemistry.hpp"

namespace radsim::chem {

inline constexpr double kAvogadro = 6.02214076e23;  // 1/mol, exact in the SI since 2019
inline constexpr double kLitresPerCubicMetre = 1000.0;
// The constants of the engines' Coulomb drift (vesk_chem_main/kernels/diffusion.cpp),
// so that the Onsager length of a rate rule is the drift's.
inline constexpr double kElementaryChargeSquared = 2.5670127960999995e-38;  // e^2 (C^2)
inline constexpr double kFourPiEpsilon0 = 1.1126503302995285e-10;           // 4 pi eps0 (F/m)

// The smallest contact radius a rule may derive (m): a hundredth of a nm,
// far below the size of any species of water. A rate that needs a smaller
// one is slow enough to be given as partially diffusion-controlled.
inline constexpr double kSmallestDerivedRadius = 1e-11;

// The static relative permittivity of the time-dependent one, the limit of
// eps(t) of water as t grows (the sum of its high-frequency value and the
// strengths of its relaxations and oscillators): 80.19.
double static_permittivity_of_water();

// The relative permittivity the rate rules use for a medium: the constant
// one, the static value of eps(t), or 0 with no Coulomb drift.
double rule_permittivity(const Medium& medium);

// The signed Onsager length r_c = q_a q_b e^2 / (4 pi eps0 eps kT) (m):
// above 0 for like charges (repulsion), below for opposite ones, 0 for a
// neutral pair or with no drift (eps 0).
double onsager_length(int32_t qa, int32_t qb, double eps, double thermal_energy);

// The Debye effective radius of contact radius sigma: r_c / expm1(r_c /
// sigma), sigma itself for r_c = 0; more than sigma for an attractive pair
// (at least |r_c|), less for a repulsive one.
double debye_radius(double sigma, double r_c);

// The probability that a pair at distance r >= sigma ever comes to sigma:
// expm1(r_c / r) / expm1(r_c / sigma), sigma / r for r_c = 0. One less
// it, 1 - q, is returned, formed without the cancellation of 1 - q when r
// is near sigma.
double escape_probability(double r, double sigma, double r_c);

// What the rules need of a pair: its relative diffusion, whether it is
// two of one species, its Onsager length.
struct PairTerms {
  double diffusion = 0.0;  // D_A + D_B (m^2/s)
  bool same_species = false;
  double r_c = 0.0;  // m
};
PairTerms pair_terms(const Chemistry& c, const PairReaction& r);

// The diffusion-limited rate (per M and s) of a pair reacting at every
// contact with sigma: 4 pi N (D_A + D_B) R_eff(sigma), halved for two of
// one species.
double diffusion_limited_rate(const PairTerms& t, double sigma);

// The steady rate (per M and s), in the continuum, of a pair that reacts
// with probability p at the first contact of an encounter with sigma, the
// encounter ended once the pair is farther than sigma + margin:
// k_dif(sigma) p / (1 - (1 - p) q). The inverse of the rules below.
double contact_rate(const PairTerms& t, double sigma, double probability, double margin);

// The contact radius sigma at which a pair reacting at every contact has
// rate k (per M and s); "" or why no radius gives it.
std::string radius_of_rate(const PairTerms& t, double k, double& sigma);

// The probability p at the first contact of an encounter with sigma that
// gives the steady rate k below k_dif(sigma), for release margin `margin`;
// "" or why none does.
std::string probability_of_rate(const PairTerms& t, double k, double sigma, double margin, double& probability);

// The contact radius and probability of a reaction given by its rate
// under the chemistry's species and medium; "" or why none gives it. A
// reaction given by radius and probability gets them back as they are.
std::string derive_contact(const Chemistry& c, const PairReaction& r, double& radius, double& probability);

// derive_contact for every reaction given by a rate, into its radius and
// probability; one that none gives gets radius 0 and probability 0, which
// check_chemistry refuses with the reason.
void derive_rates(Chemistry& c);

}  // namespace radsim::chem
