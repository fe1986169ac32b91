// Gaussian deviates by inversion of the complementary error function.
#pragma once

namespace radsim {

// x with erfc(x) = y, for 0 < y < 2 (rational start, one refinement step).
double dierfc(double y);

// A normal deviate of mean 0 and variance 1/2 from one widened uniform u.
inline double sample(double u) { return dierfc(2.0 - (u * 2.0)); }

}  // namespace radsim
