#include "many_particle/start_entries.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "analyze_chem/setup.hpp"
#include "many_particle/state.hpp"

namespace radsim::mp {

namespace {
// As the three-particle set-up's.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

StartTables start_tables(const chem::Chemistry& c) {
  StartTables t;
  t.radius.resize(c.start.size());
  for (std::size_t e = 0; e < c.start.size(); ++e) {
    const chem::StartEntry& st = c.start[e];
    if (st.placement != chem::Placement::ion_pair) continue;
    if (st.distance_mode == 2) t.radius[e] = gaussian_radius_table();
    if (st.distance_mode == 3) t.radius[e] = exponential_radius_table();
    if (st.distance_mode == 4) {
      throw std::invalid_argument("start entry " + std::to_string(e + 1) +
                                  ": an ion pair of distance mode 4 (a table file) is not placed by the many-particle "
                                  "engine yet");
    }
  }
  return t;
}

double ion_pair_radius(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s) {
  // The tables' radii are in nm; a draw that finds no step (mode 3's 0.28 %
  // beyond its table) is 0, the electron at the centre, as in the
  // three-particle model.
  switch (e.distance_mode) {
    case 2: return radius_mode2(table, s) * 1e-9;
    case 3: return radius_mode3(table, s) * 1e-9;
    default: return e.fixed_radius;
  }
}

void place_ion_pair(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s, Particles& p) {
  const double r = ion_pair_radius(e, table, s);
  const double theta = uniform(s) * kPi;
  const double phi = uniform(s) * kTwoPi;
  const double sin_theta = std::sin(theta);
  const std::array<double, 3>& c = e.centre;
  p.add(e.ion_pair_species[0], c[0] + (r * sin_theta) * std::cos(phi), c[1] + (r * sin_theta) * std::sin(phi),
        c[2] + r * std::cos(theta));
  p.add(e.ion_pair_species[1], c[0], c[1], c[2]);
  p.add(e.ion_pair_species[2], c[0], c[1], c[2]);
}

}  // namespace radsim::mp
