// The exact law of one Gaussian deviate of the streams, sample(u) with u a
// uniform of the streams (iy equally likely in 1..2147483562,
// uniform_law.hpp): not quite the normal law of mean 0 and variance 1/2
// that sample() inverts, because u lies on a single-precision grid and
// stops short of 0 and 1, so the deviates take some 75.5 million values
// between about -4.33 and 3.65. A sum of many steps' deviates is drawn
// with this law's own mean and variance (adaptive_jump.cpp); the third and
// fourth cumulants say how far such a sum's law lies from a Gaussian
// (docs/ADAPTIVE.md).
#pragma once

#include <cstdint>

namespace radsim {

struct DeviateMoments {
  double mean = 0.0;
  double variance = 0.0;
  double third_cumulant = 0.0;   // E[(X - mean)^3]
  double fourth_cumulant = 0.0;  // E[(X - mean)^4] - 3 variance^2
};

// Formed by exact_deviate_moments() (tools/deviate_moments.cpp prints
// them); a test forms them again and compares.
inline constexpr DeviateMoments kDeviateMoments{
    2.810792944016841e-07,
    0.50000091969126315,
    2.8558792998888163e-06,
    8.0302736018555976e-06,
};

// Sums over every iy of sample(ran2_output(iy)) and its powers, grouped by
// the distinct uniforms, on `threads` threads; std::logic_error should the
// groups not count every iy exactly once (about 1.3 s on 15, 13 s on one).
DeviateMoments exact_deviate_moments(int threads);

}  // namespace radsim
