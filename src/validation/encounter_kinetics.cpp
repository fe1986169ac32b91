#include "validation/encounter_kinetics.hpp"

#include <cmath>
#include <complex>

namespace radsim::validation {

namespace {

using C = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// The pair in nm and ps, where every quantity of a case is of order 1.
struct Scaled {
  double d, sigma, b, p;
};

Scaled scaled(const EncounterPair& e) {
  return {e.diffusion * 1e6, e.radius / 1e-9, (e.radius + e.margin) / 1e-9, e.probability};
}

// Phi^(s) (nm^3 ps), every hyperbolic function written through exp(-x
// kappa), Re kappa >= 0, so that none overflows on the contour.
C transform(const Scaled& q, C s) {
  const C kappa = std::sqrt(s / q.d);
  const double sg = q.sigma, b = q.b, p = q.p;
  const C e2s = std::exp(-2.0 * sg * kappa), e2b = std::exp(-2.0 * b * kappa);
  const C shift = std::exp(-(b - sg) * kappa);
  // H_sigma G = (sinh(sigma kappa) / sinh(b kappa)) exp(-(b - sigma) kappa).
  const C hg = shift * (1.0 - e2s) / (1.0 - e2b) * shift;
  const C reacts = p / (1.0 - (1.0 - p) * hg);
  const C outside = 4.0 * kPi * sg * (sg / kappa + 1.0 / (kappa * kappa)) * reacts;
  const double inside_at_once = 4.0 / 3.0 * kPi * sg * sg * sg * p;
  // 4 pi b [sigma cosh(sigma kappa) / kappa - sinh(sigma kappa) / kappa^2] / sinh(b kappa), times G.
  const C held = 4.0 * kPi * b * shift / (1.0 - e2b) *
                 (sg * (1.0 + e2s) / kappa - (1.0 - e2s) / (kappa * kappa)) * (sg / b) * shift;
  return (outside + inside_at_once + (1.0 - p) * held * reacts) / s;
}

}  // namespace

double encounter_volume(const EncounterPair& e, double t, int terms) {
  const Scaled q = scaled(e);
  const double tp = t / 1e-12;
  const int m = terms;
  const double r = 2.0 * m / (5.0 * tp);
  double sum = 0.5 * (transform(q, C(r, 0.0)) * std::exp(r * tp)).real();
  for (int k = 1; k < m; ++k) {
    const double theta = k * kPi / m;
    const double cot = std::cos(theta) / std::sin(theta);
    const C s = r * theta * C(cot, 1.0);
    const double sigma = theta + (theta * cot - 1.0) * cot;
    sum += (std::exp(tp * s) * transform(q, s) * C(1.0, sigma)).real();
  }
  return r / m * sum * 1e-27;
}

double reaction_per_contact(const EncounterPair& e) {
  const double p = e.probability, q = e.radius / (e.radius + e.margin);
  return p / (1.0 - (1.0 - p) * q);
}

double steady_rate(const EncounterPair& e) { return 4.0 * kPi * e.diffusion * e.radius * reaction_per_contact(e); }

}  // namespace radsim::validation
