#include "model/chemistry_rates.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace radsim::chem {

namespace {

// 4 pi N_A per M and s from m^3 per s.
constexpr double kFourPiN = 4.0 * std::numbers::pi * kAvogadro * kLitresPerCubicMetre;

std::string rate_text(double k) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4g", k);
  return buf;
}

std::string nm_text(double metres) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4g nm", metres * 1e9);
  return buf;
}

// The rate per metre of effective radius: 4 pi N (D_A + D_B), halved for
// two of one species.
double rate_per_radius(const PairTerms& t) { return kFourPiN * t.diffusion / (t.same_species ? 2.0 : 1.0); }

}  // namespace

double static_permittivity_of_water() {
  // eps(t) of the drift with every exponential and oscillation decayed.
  return (((74.9 + 2.0) + 1.67) + 1.1213955144179422) + 0.49979175343606824;
}

double rule_permittivity(const Medium& medium) {
  switch (medium.permittivity) {
    case Permittivity::constant: return medium.relative_permittivity;
    case Permittivity::none: return 0.0;
    case Permittivity::time_dependent: break;
  }
  return static_permittivity_of_water();
}

double onsager_length(int32_t qa, int32_t qb, double eps, double thermal_energy) {
  const int32_t q = qa * qb;
  if (q == 0 || !(eps > 0.0)) return 0.0;
  return static_cast<double>(q) * ((kElementaryChargeSquared / (eps * kFourPiEpsilon0)) / thermal_energy);
}

// Debye's steady rate of a pair reacting at every contact with sigma in
// the field U/kT = r_c/r: 4 pi D / integral_sigma^inf exp(r_c/r) / r^2 dr,
// the effective radius r_c / (exp(r_c/sigma) - 1).
double debye_radius(double sigma, double r_c) {
  if (r_c == 0.0) return sigma;
  // expm1(-inf) = -1 gives the limit |r_c| of an attractive pair at sigma = 0.
  return r_c / std::expm1(r_c / sigma);
}

double escape_probability(double r, double sigma, double r_c) {
  if (r_c == 0.0) return (r - sigma) / r;
  const double a = r_c / r, b = r_c / sigma;
  // 1 - expm1(a)/expm1(b) = (e^b - e^a)/(e^b - 1), written so that no
  // exponential can overflow: through e^(a-b) for a repulsive pair (b > a
  // > 0), through e^a for an attractive one (a, b < 0).
  if (r_c > 0.0) return std::expm1(a - b) / std::expm1(-b);
  return std::exp(a) * std::expm1(b - a) / std::expm1(b);
}

PairTerms pair_terms(const Chemistry& c, const PairReaction& r) {
  const Species& a = c.species[static_cast<std::size_t>(r.reactants[0])];
  const Species& b = c.species[static_cast<std::size_t>(r.reactants[1])];
  PairTerms t;
  t.diffusion = a.diffusion + b.diffusion;
  t.same_species = r.reactants[0] == r.reactants[1];
  t.r_c = onsager_length(a.charge, b.charge, rule_permittivity(c.medium), c.medium.thermal_energy);
  return t;
}

double diffusion_limited_rate(const PairTerms& t, double sigma) {
  return rate_per_radius(t) * debye_radius(sigma, t.r_c);
}

double contact_rate(const PairTerms& t, double sigma, double probability, double margin) {
  if (probability == 0.0) return 0.0;
  const double k_dif = diffusion_limited_rate(t, sigma);
  const double u = escape_probability(sigma + margin, sigma, t.r_c);
  // p summed over the encounters: p + (1-p) q p + ((1-p) q)^2 p + ...
  return k_dif * probability / (u + probability * (1.0 - u));
}

std::string radius_of_rate(const PairTerms& t, double k, double& sigma) {
  if (!(k > 0.0)) return "a rate of " + rate_text(k) + " per M and s: a diffusion-controlled rate must be above 0";
  if (!(t.diffusion > 0.0)) {
    return "neither species diffuses (D_A + D_B = 0): the pair never meets, so no contact radius gives a rate";
  }
  const double target = k / rate_per_radius(t);
  if (t.r_c == 0.0) {
    sigma = target;
  } else {
    double lo = 0.0, hi = 0.0;
    if (t.r_c < 0.0) {
      // Attractive: R_eff falls to |r_c| as sigma goes to 0 and exceeds
      // sigma everywhere, so sigma lies in (0, target) when target > |r_c|.
      if (!(target > -t.r_c)) {
        return "k = " + rate_text(k) + " per M and s is below the rate of this attractive pair at any contact "
               "radius, 4 pi N_A D |r_c| = " + rate_text(rate_per_radius(t) * -t.r_c) +
               " (its Debye limit as the radius goes to 0, with r_c = " + nm_text(t.r_c) +
               "): give it as partially-diffusion-controlled with radius_nm, or by radius_nm and probability";
      }
      hi = target;
    } else {
      // Repulsive: sigma - r_c/2 <= R_eff < sigma, so sigma lies in
      // (target, target + r_c).
      lo = target;
      hi = target + t.r_c;
    }
    for (int i = 0; i < 4000; ++i) {
      const double mid = lo + (hi - lo) / 2.0;
      if (!(mid > lo && mid < hi)) break;
      if (debye_radius(mid, t.r_c) < target) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const double err_lo = std::fabs(debye_radius(lo, t.r_c) - target);
    const double err_hi = std::fabs(debye_radius(hi, t.r_c) - target);
    sigma = lo > 0.0 && err_lo < err_hi ? lo : hi;
  }
  if (!(sigma >= kSmallestDerivedRadius)) {
    return "k = " + rate_text(k) + " per M and s needs a contact radius of " + nm_text(sigma) +
           ", below the smallest a rule derives (0.01 nm): give a rate this slow as partially-diffusion-controlled "
           "with radius_nm";
  }
  return {};
}

// The engine reacts a pair with probability p at the first contact of an
// encounter and ends the encounter once the pair is beyond sigma + margin.
// In the continuum a distant pair comes to sigma with probability
// R_eff/r; an encounter that does not react is released at sigma + margin
// and comes back with probability q (Onsager's hitting probability in the
// Coulomb field), a new encounter independent of the last. So a pair once
// in contact reacts with P = p / (1 - (1 - p) q), and the steady rate, the
// flux into a sink of capture radius P R_eff, is k = k_dif P. Against the
// series law 1/k = 1/k_dif + 1/k_act (Collins and Kimball; Noyes), with
// phi = k / k_dif = k_act / (k_dif + k_act) and u = 1 - q:
// p = phi u / (1 - phi + phi u) = k_act u / (k_dif + k_act u).
// docs/CHEMISTRY.md gives the steps and the assumptions.
std::string probability_of_rate(const PairTerms& t, double k, double sigma, double margin, double& probability) {
  if (!(k > 0.0)) return "a rate of " + rate_text(k) + " per M and s: a rate must be above 0";
  if (!(t.diffusion > 0.0)) {
    return "neither species diffuses (D_A + D_B = 0): the pair never meets, so no probability gives a rate";
  }
  const double k_dif = diffusion_limited_rate(t, sigma);
  if (k > k_dif) {
    return "k = " + rate_text(k) + " per M and s is above the diffusion limit of the pair at its contact radius " +
           nm_text(sigma) + ", k_dif = " + rate_text(k_dif) + ": no probability gives it (a larger radius would)";
  }
  const double u = escape_probability(sigma + margin, sigma, t.r_c);
  if (!(u > 0.0)) {
    return "with a release margin of 0 an encounter is renewed at once, so that any probability above 0 reacts at "
           "every encounter: give release_margin_nm above 0";
  }
  const double phi = k / k_dif;
  // The inverse of k = k_dif p / (u + p (1 - u)).
  probability = std::fmin(1.0, phi * u / ((1.0 - phi) + phi * u));
  return {};
}

std::string derive_contact(const Chemistry& c, const PairReaction& r, double& radius, double& probability) {
  switch (r.kind) {
    case RateKind::contact:
      radius = r.radius;
      probability = r.probability;
      return {};
    case RateKind::diffusion_controlled:
      probability = 1.0;
      return radius_of_rate(pair_terms(c, r), r.rate_per_M_s, radius);
    case RateKind::partially_diffusion_controlled: {
      const PairTerms t = pair_terms(c, r);
      radius = r.radius;
      if (r.diffusion_rate_per_M_s > 0.0) {
        if (std::string e = radius_of_rate(t, r.diffusion_rate_per_M_s, radius); !e.empty()) {
          return "its diffusion_rate_per_M_s: " + e;
        }
      }
      return probability_of_rate(t, r.rate_per_M_s, radius, r.release_margin, probability);
    }
  }
  return {};
}

void derive_rates(Chemistry& c) {
  for (PairReaction& r : c.reactions) {
    if (r.kind == RateKind::contact) continue;
    double radius = 0.0, probability = 0.0;
    if (derive_contact(c, r, radius, probability).empty()) {
      r.radius = radius;
      r.probability = probability;
    } else {
      // A radius given stays as given; a derived one is 0.
      if (!(r.kind == RateKind::partially_diffusion_controlled && r.diffusion_rate_per_M_s == 0.0)) r.radius = 0.0;
      r.probability = 0.0;
    }
  }
}

}  // namespace radsim::chem
