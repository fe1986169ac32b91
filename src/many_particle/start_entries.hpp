// The start entries that need more than a position rule: ion pairs placed
// by the three-particle model's start, and (once a run) the tables they
// draw from.
//
// An ion pair puts OH and H3O+ at its centre and the electron at a radius
// r drawn by the initial-distance rule of its distance_mode, in the
// direction theta = pi u, phi = 2 pi u' from the centre: exactly the
// three-particle model's set-up (analyze_chem/setup.cpp, setup2), its
// tables (gaussian_radius_table for mode 2, exponential_radius_table for
// mode 3) and its draws (radius_mode2, radius_mode3) from the trial's
// stream. Any other mode places the electron at the entry's fixed radius,
// as mode 1 does. theta is uniform in the angle, not in cos theta, as the
// three-particle model's rule is (docs/MODEL.md, "Rules of the model that
// look surprising").
#pragma once

#include <vector>

#include "model/chemistry.hpp"
#include "records/records.hpp"
#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::mp {

struct Particles;

// What the start entries read that is the same in every trial, formed once
// a run: per entry, the ion pair's table of initial distances (empty for
// other entries and for the fixed radius).
struct StartTables {
  std::vector<RadiusTable> radius;
};

// std::invalid_argument for an ion pair whose distance mode the engine
// cannot place (mode 4, a table read from a file).
StartTables start_tables(const chem::Chemistry& c);

// The electron's distance (m) from the centre by the entry's rule: one
// uniform (mode 2), two (mode 3), none (a fixed radius).
double ion_pair_radius(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s);

// Adds the electron, OH and H3O+ of an ion pair, in that order: the radius,
// then theta and phi, drawn in that order.
void place_ion_pair(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s, Particles& p);

}  // namespace radsim::mp
