#include "vesk_chem_main/random/uniform_law.hpp"

#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

namespace {

double deviate(int64_t iy) { return static_cast<double>(ran2_output(static_cast<int32_t>(iy))); }

// The number of iy for which pass(deviate(iy)) holds, for a predicate that
// holds on a prefix of the (non-decreasing) deviates.
template <class Pass>
int64_t prefix_count(Pass pass) {
  return count_of_prefix([&pass](int64_t iy) { return pass(deviate(iy)); });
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
