#include "vesk_chem_main/random/uniform_law.hpp"

#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

namespace {

double deviate(int64_t iy) { return static_cast<double>(ran2_output(static_cast<int32_t>(iy))); }

// The number of iy in 1..kUniformValues for which pass(deviate(iy)) holds,
// for a predicate that holds on a prefix of the (non-decreasing) deviates.
template <class Pass>
int64_t prefix_count(Pass pass) {
  int64_t lo = 0;                // pass holds for every iy <= lo
  int64_t hi = kUniformValues + 1;  // and fails for every iy >= hi
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pass(deviate(mid))) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

int64_t uniform_count_at_most(double p) {
  return prefix_count([p](double u) { return u <= p; });
}

int64_t uniform_count_below(double p) {
  return prefix_count([p](double u) { return u < p; });
}

double uniform_at_most(double p) {
  return static_cast<double>(uniform_count_at_most(p)) / static_cast<double>(kUniformValues);
}

double uniform_below(double p) {
  return static_cast<double>(uniform_count_below(p)) / static_cast<double>(kUniformValues);
}

}  // namespace radsim
