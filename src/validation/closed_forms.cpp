#include "validation/closed_forms.hpp"

#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/zeta.hpp>
#include <cmath>

namespace radsim::validation {

namespace {

constexpr double kPi = boost::math::constants::pi<double>();

// The standard normal distribution function and its density.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * kPi); }

}  // namespace

double mean_squared_separation(double r0, double d, double tau) { return r0 * r0 + 6.0 * d * tau; }

// With a = (r - r0) / sigma and b = (r + r0) / sigma, integrating the density
// r / (r0 sigma sqrt(2 pi)) (exp(-a^2/2) - exp(-b^2/2)) from 0 to r gives
//   F(r) = Phi(b) - Phi(-a) - (sigma / r0) (phi(a) - phi(b)),
//   1 - F(r) = Phi(-a) + Phi(-b) + (sigma / r0) (phi(a) - phi(b)).
double separation_cdf(double r, double r0, double sigma) {
  if (r <= 0) return 0.0;
  const double a = (r - r0) / sigma;
  const double b = (r + r0) / sigma;
  return (normal_cdf(b) - normal_cdf(-a)) - (sigma / r0) * (normal_pdf(a) - normal_pdf(b));
}

double separation_sf(double r, double r0, double sigma) {
  if (r <= 0) return 1.0;
  const double a = (r - r0) / sigma;
  const double b = (r + r0) / sigma;
  return (normal_cdf(-a) + normal_cdf(-b)) + (sigma / r0) * (normal_pdf(a) - normal_pdf(b));
}

std::vector<double> separation_bin_probabilities(const std::vector<double>& edges, double r0,
                                                 double sigma) {
  std::vector<double> p;
  if (edges.size() < 2) return p;
  p.reserve(edges.size() - 1);
  for (std::size_t j = 0; j + 1 < edges.size(); ++j) {
    const double lo = edges[j];
    const double hi = edges[j + 1];
    // Below the median the distribution function is the small number,
    // above it the complement.
    const double fl = separation_cdf(lo, r0, sigma);
    if (fl < 0.5) {
      p.push_back(separation_cdf(hi, r0, sigma) - fl);
    } else {
      p.push_back(separation_sf(lo, r0, sigma) - separation_sf(hi, r0, sigma));
    }
  }
  return p;
}

double neutral_reacted_fraction(double reaction_radius, double r0, double d, double tau) {
  if (tau <= 0) return 0.0;
  return (reaction_radius / r0) * std::erfc((r0 - reaction_radius) / std::sqrt(4.0 * d * tau));
}

double scaled_erfc(double y) {
  // Directly while exp(y^2) is far from overflow and erfc(y) from
  // underflow (erfc(10) = 2e-45); beyond, the asymptotic series, whose
  // first left-out term is below 3e-9 of the sum at y = 10.
  if (y < 10.0) return std::exp(y * y) * std::erfc(y);
  const double z = 1.0 / (2.0 * y * y);
  const double series = 1.0 - z * (1.0 - 3.0 * z * (1.0 - 5.0 * z * (1.0 - 7.0 * z)));
  return series / (y * std::sqrt(kPi));
}

double radiation_reacted_fraction(double reaction_radius, double r0, double d, double kappa, double tau) {
  if (tau <= 0) return 0.0;
  const double spread = std::sqrt(d * tau);
  const double u = (r0 - reaction_radius) / (2.0 * spread);
  const double a = (1.0 + kappa * reaction_radius / d) / reaction_radius;
  const double h = kappa * reaction_radius / (kappa * reaction_radius + d);
  return (reaction_radius / r0) * h * (std::erfc(u) - std::exp(-u * u) * scaled_erfc(u + a * spread));
}

double continuity_coefficient() {
  return -boost::math::zeta(0.5) / std::sqrt(2.0 * kPi);
}

double corrected_radius(double reaction_radius, double d, double dt) {
  return reaction_radius - continuity_coefficient() * std::sqrt(2.0 * d * dt);
}

double onsager_limit(double onsager_radius, double r0, double reaction_radius) {
  if (onsager_radius == 0) return reaction_radius / r0;
  return std::expm1(-onsager_radius / r0) / std::expm1(-onsager_radius / reaction_radius);
}

double two_sphere_limit(double onsager_radius, double r0, double reaction_radius, double outer) {
  if (onsager_radius == 0) return (1 / r0 - 1 / outer) / (1 / reaction_radius - 1 / outer);
  const double rc = onsager_radius;
  // exp(-rc/outer) - exp(-rc/x) = exp(-rc/outer) (1 - exp(rc/outer - rc/x)).
  const double num = -std::expm1(rc / outer - rc / r0);
  const double den = -std::expm1(rc / outer - rc / reaction_radius);
  return num / den;
}

double stepwise_survival(double step_survival, int64_t steps) {
  return std::pow(step_survival, static_cast<double>(steps));
}

double exponential_survival(double rate, double tau) { return std::exp(-rate * tau); }

double target_survival(double concentration, double reaction_radius, double d, double tau) {
  const double r = reaction_radius;
  const double volume = 4.0 / 3.0 * kPi * r * r * r;
  const double swept = 4.0 * kPi * d * r * (tau + 2.0 * r * std::sqrt(tau / (kPi * d)));
  return std::exp(-concentration * (volume + swept));
}

double target_edge_exponent(double concentration, double reaction_radius, double d, double tau, double ball) {
  // r = R + s x, s = sqrt(4 D tau): s int_x0^inf (R + s x) erfc(x) dx with
  // int_x0^inf erfc = exp(-x0^2) / sqrt(pi) - x0 erfc(x0) and
  // int_x0^inf x erfc = (1/4 - x0^2 / 2) erfc(x0) + x0 exp(-x0^2) / (2 sqrt(pi)).
  const double s = std::sqrt(4.0 * d * tau), x0 = (ball - reaction_radius) / s;
  const double g = std::exp(-x0 * x0) / std::sqrt(kPi), e = std::erfc(x0);
  const double first = g - x0 * e;
  const double second = (0.25 - 0.5 * x0 * x0) * e + 0.5 * x0 * g;
  return 4.0 * kPi * concentration * reaction_radius * s * (reaction_radius * first + s * second);
}

}  // namespace radsim::validation
