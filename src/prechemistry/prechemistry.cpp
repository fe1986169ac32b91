#include "prechemistry/prechemistry.hpp"

#include <string>

namespace radsim::prechem {

namespace {

// The ratio of the channel of `kind` called `name`.
double ratio_of(EventKind kind, std::string_view name) {
  for (const Channel& c : channels(kind)) {
    if (c.name == name) return c.ratio;
  }
  return 0.0;
}

}  // namespace

std::array<double, kEventKinds> event_yields(const InitialYields& y) {
  const double a1b1 = y.H / ratio_of(EventKind::a1b1, "OH + H");
  const double b1a1 = y.H2 / ratio_of(EventKind::b1a1, "H2 + 2 OH");
  const double ionisation = y.e_aq - b1a1 * ratio_of(EventKind::b1a1, "autoionisation: H3O+ + OH + e-aq");
  std::array<double, kEventKinds> g{};
  g[static_cast<std::size_t>(EventKind::ionisation)] = ionisation;
  g[static_cast<std::size_t>(EventKind::a1b1)] = a1b1;
  g[static_cast<std::size_t>(EventKind::b1a1)] = b1a1;
  return g;
}

std::array<int32_t, kSpecies> species_indices(const chem::Chemistry& chem) {
  std::array<int32_t, kSpecies> idx{};
  for (int i = 0; i < kSpecies; ++i) {
    idx[static_cast<std::size_t>(i)] = chem.species_index(std::string(kSpeciesNames[static_cast<std::size_t>(i)]));
  }
  return idx;
}

}  // namespace radsim::prechem
