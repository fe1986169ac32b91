// Small numeric helpers shared by every kernel.
#pragma once

#include <cstdint>

namespace radsim {

// Hides a value from the optimiser. The compiler evaluates exp, log or cos
// of a compile-time constant with its own correctly rounded arithmetic,
// which can differ in the last bit from the C library that the run uses;
// passing the argument through here keeps every such call a library call.
inline double runtime_value(double v) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __asm__ volatile("" : "+x"(v));
  return v;
#else
  volatile double hidden = v;
  return hidden;
#endif
}

// Time of step t (s): the integer t - 1 converted to double, multiplied by
// dt, then t0 added, two separately rounded operations. The snapshot test
// compares this value for exact equality, so it must never become a fused
// multiply-add (the fused form misses the 5 ps snapshot at step 41).
inline double time_of_step(int32_t t, double dt, double t0) {
  const double scaled = static_cast<double>(t - 1) * dt;
  return scaled + t0;
}

}  // namespace radsim
