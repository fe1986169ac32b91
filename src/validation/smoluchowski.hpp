// The radial Smoluchowski equation of a pair with a Coulomb interaction,
// solved numerically: the reference for reacting pairs for which no closed
// form exists (a finite time with attraction; a permittivity that changes
// with time).
//
// The density p(r, t) of the separation obeys
//   dp/dt = D r^-2 d/dr [ r^2 exp(-phi) d/dr (exp(phi) p) ],  phi = -rc(t) / r,
// with an absorbing sphere p(R) = 0, the pair starting at r0 (a delta), and
// the reacted fraction W(t) the time integral of the flux into R.
//
// Finite volumes on nodes r_0 = R < r_1 < ... : uniform spacing from R to
// r0 (r0 a node), then spacings growing by a constant factor out to a
// reflecting (or absorbing) outer sphere far beyond where the pair can
// diffuse. Between two nodes the flux is the one that is exact for a
// steady flux in the Coulomb potential: with s = 1/r and
// Delta = 1/r_i - 1/r_{i+1}, the flux r^2-weighted over the gap is
//   F = (D / Delta) [ B(rc Delta) p_i - B(-rc Delta) p_{i+1} ],  B(x) = x / (e^x - 1)
// (an exponentially fitted, Scharfetter-Gummel form; for rc = 0 the
// neutral flux D (p_i - p_{i+1}) / Delta). Time steps of Crank-Nicolson,
// growing with the time since the start so that every decade of time is
// resolved alike, landing on each requested time; W is the trapezoid sum of
// the flux into R, which the scheme conserves exactly against the density
// left.
#pragma once

#include <functional>
#include <vector>

namespace radsim::validation {

struct SmoluchowskiPair {
  double diffusion = 0;        // relative diffusion coefficient D (m^2/s)
  double reaction_radius = 0;  // the absorbing sphere R (m)
  double start_radius = 0;     // r0 > R (m)
  // The Onsager radius rc (m) at time tau (s) since the start: e^2 / (4 pi
  // eps0 eps(tau) kT) for opposite charges; positive attracts, 0 is a
  // neutral pair, negative repels.
  std::function<double(double tau)> onsager_radius = [](double) { return 0.0; };
  // The outer sphere (m); 0 chooses one that the pair cannot reach by the
  // last requested time (r0 + 10 sqrt(4 D t) + 1 nm). Reflecting unless
  // absorbing_outer.
  double outer_radius = 0;
  bool absorbing_outer = false;
};

struct SmoluchowskiResolution {
  int cells_to_start = 400;      // nodes in the gap from R to r0
  double steps_per_efold = 400;  // the time step is tau / this (at least the first step)
  // Halves every spacing and every time step.
  SmoluchowskiResolution refined() const { return {2 * cells_to_start, 2 * steps_per_efold}; }
};

// The reacted fraction W at each of `times` (s, each >= 0, in any order).
std::vector<double> smoluchowski_reacted_fraction(const SmoluchowskiPair& pair,
                                                  const std::vector<double>& times,
                                                  const SmoluchowskiResolution& res = {});

}  // namespace radsim::validation
