#include "vesk_chem_main/random/ran2.hpp"

#include <limits>

namespace radsim::ran2_detail {

void reseed(Ran2& g) {
  // The negation of the most negative value does not fit; it gives 1 like 0.
  if (g.idum == std::numeric_limits<int32_t>::min() || -g.idum < 1) {
    g.idum = 1;
  } else {
    g.idum = -g.idum;
  }
  g.IDUM2 = g.idum;
  for (int j = 40; j >= 1; --j) {
    g.idum = advance1(g.idum);
    if (j <= 32) g.IV[static_cast<std::size_t>(j - 1)] = g.idum;
  }
  g.IY = g.IV[0];
}

}  // namespace radsim::ran2_detail
