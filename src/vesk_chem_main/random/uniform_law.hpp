// The exact law of one uniform deviate of the per-trial streams.
//
// A stream word becomes iy in 1..2147483562, every value equally likely,
// and the deviate is ran2_output(iy) widened to double: a non-decreasing
// function of iy that takes some 75 million distinct values. A comparison
// of the deviate with a probability p therefore succeeds for a whole range
// of iy, and the chance that the step applies is the count of that range
// over 2147483562: not p itself, which the deviate's single precision
// cannot resolve near 0 and 1.
#pragma once

#include <cstdint>

namespace radsim {

inline constexpr int64_t kUniformValues = 2147483562;  // iy in 1..2147483562

// The number of iy in 1..kUniformValues for which pass(iy) holds, for a
// predicate that holds on a prefix of them: a bisection, 31 evaluations.
template <class Pass>
int64_t count_of_prefix(Pass pass) {
  int64_t lo = 0;                   // pass holds for every iy <= lo
  int64_t hi = kUniformValues + 1;  // and fails for every iy >= hi
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pass(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// How many iy give a deviate u <= p, and how many give u < p.
int64_t uniform_count_at_most(double p);
int64_t uniform_count_below(double p);

// The probabilities of those events for one deviate.
double uniform_at_most(double p);
double uniform_below(double p);

}  // namespace radsim
