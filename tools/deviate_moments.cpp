// Prints the exact mean, variance and third and fourth cumulants of one
// Gaussian deviate of the streams (vesk_chem_main/random/deviate_law.hpp),
// the constants kDeviateMoments holds.
#include <cstdio>
#include <thread>

#include "vesk_chem_main/random/deviate_law.hpp"

int main() {
  const radsim::DeviateMoments m = radsim::exact_deviate_moments(static_cast<int>(std::thread::hardware_concurrency()));
  std::printf("    %.17g,\n    %.17g,\n    %.17g,\n    %.17g,\n", m.mean, m.variance, m.third_cumulant,
              m.fourth_cumulant);
  return 0;
}
