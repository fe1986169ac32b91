// The species of water radiolysis that the chemical stage follows, their
// names in a chemistry run file (chemistry/water.toml) and the atoms and
// charge of each, by which every channel of the pre-chemical stage and
// every reaction of the chemistry is checked to conserve matter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace radsim::prechem {

enum class Species : int32_t { e_aq, OH, H, H2, H2O2, H3O_plus, OH_minus };
inline constexpr int kSpecies = 7;

// The [chemistry.species.NAME] keys of chemistry/water.toml, in the order of
// Species. Each is a bare TOML key, so `--set chemistry.species.H3O_plus...`
// needs no quoting.
inline constexpr std::array<std::string_view, kSpecies> kSpeciesNames{
    "e_aq", "OH", "H", "H2", "H2O2", "H3O_plus", "OH_minus"};

constexpr std::string_view species_name(Species s) { return kSpeciesNames[static_cast<std::size_t>(s)]; }

// Hydrogen and oxygen atoms and elementary charges of a set of particles.
struct Composition {
  int32_t hydrogen = 0;
  int32_t oxygen = 0;
  int32_t charge = 0;
  constexpr Composition& operator+=(const Composition& o) {
    hydrogen += o.hydrogen;
    oxygen += o.oxygen;
    charge += o.charge;
    return *this;
  }
  friend constexpr Composition operator+(Composition a, const Composition& b) { return a += b; }
  friend constexpr Composition operator*(int32_t n, const Composition& c) {
    return {n * c.hydrogen, n * c.oxygen, n * c.charge};
  }
  constexpr bool operator==(const Composition&) const = default;
};

inline constexpr Composition kWater{2, 1, 0};
inline constexpr Composition kElectron{0, 0, -1};  // an electron taken in (dissociative attachment)

constexpr Composition composition(Species s) {
  switch (s) {
    case Species::e_aq: return {0, 0, -1};
    case Species::OH: return {1, 1, 0};
    case Species::H: return {1, 0, 0};
    case Species::H2: return {2, 0, 0};
    case Species::H2O2: return {2, 2, 0};
    case Species::H3O_plus: return {3, 1, 1};
    case Species::OH_minus: return {1, 1, -1};
  }
  return {};
}

}  // namespace radsim::prechem
