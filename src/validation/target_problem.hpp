// The target problem as a chemistry: one static A at the origin among a
// Poisson number of B's uniform in a ball about it (also inside the
// contact radius), A + B -> nothing at R with probability p at the first
// contact of an encounter. The validation's target-problem and
// partially-diffusion-controlled cases and the engine's tests run it.
//
// The ball's edge cannot matter by the last time judged, T: a B at r
// reaches A by T with probability at most (R / r) erfc((r - R) / sqrt(4 D
// T)), and those a ball of radius L = R + n sqrt(4 D T) leaves out would
// add to the survival's exponent target_edge_exponent(c, R, D, T, L)
// (closed_forms.hpp) at most: about 1e-7 of it at n = 4, 1e-29 at n = 8.
// The B's do not react among themselves, so nothing else of the ball is
// seen by A.
#pragma once

#include <vector>

#include "model/chemistry.hpp"

namespace radsim::validation {

struct StaticTarget {
  double diffusion = 2e-9;        // D of B (m^2/s); A does not move
  double radius = 0.5e-9;         // R (m)
  double probability = 1.0;       // at the first contact of an encounter
  // When above 0, the pair is given by this rate (per M and s) as
  // partially diffusion-controlled at R, and its probability is the one the
  // chemistry's rule derives (model/chemistry_rates.hpp), not the above.
  double rate_per_M_s = 0.0;
  double margin = 0.3e-9;         // the encounter's release margin (m)
  double concentration = 0.36e27;  // of B, per m^3 (0.6 M)
  double judged = 100e-12;         // T: the last time judged, after the start (s)
  double spreads = 8.0;            // n: the ball's radius is R + n sqrt(4 D T)
  std::vector<double> after_ps;    // the report times, ps after the start

  double ball() const;
  double mean_b() const;  // c 4/3 pi L^3
  // Species A (index 0) and B (1), the reaction (its radius and
  // probability derived when it is given by a rate), A at the origin, B in
  // the ball; the end at the last report time.
  chem::Chemistry chemistry() const;
};

}  // namespace radsim::validation
