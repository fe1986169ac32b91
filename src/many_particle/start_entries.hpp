// The start entries that need more than a position rule: ion pairs placed
// by the three-particle model's start, the events of a start file, and
// (once a run) what they read.
//
// An ion pair puts OH and H3O+ at its centre and the electron at a radius
// r drawn by the initial-distance rule of its distance_mode, in the
// direction theta = pi u, phi = 2 pi u' from the centre: exactly the
// three-particle model's set-up (analyze_chem/setup.cpp, setup2), its
// tables (gaussian_radius_table for mode 2, exponential_radius_table for
// mode 3, the table file read as the three-particle model reads it for
// mode 4) and its draws (radius_mode2, 3 and 4) from the trial's stream.
// Any other mode places the electron at the entry's fixed radius, as mode
// 1 does. theta is uniform in the angle, not in cos theta, as the
// three-particle model's rule is (docs/MODEL.md, "Rules of the model that
// look surprising"). An electron placed within the entry's contact
// distance of H3O+ reacts with it at once by the chemistry's first
// reaction of the two: the reaction is counted, the two are never placed,
// and its products are placed as a pair reaction's (reactions.hpp) -- the
// three-particle model's contact check of step 1, which ends its trial.
//
// A start file's trial k takes the file's event ((k - 1) mod E) + 1 of its
// E events in increasing order of their numbers: each of its particles at
// its position, in the file's order. The file is read once a run, and
// refused when its bytes are not those the chemistry was read with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/chemistry.hpp"
#include "model/chemistry_csv.hpp"
#include "records/records.hpp"
#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::mp {

struct Particles;

// What the start entries read that is the same in every trial, formed once
// a run, per entry: the ion pair's table of initial distances (empty for
// the fixed radius and other entries), the reaction an ion pair's contact
// distance starts (-1: none), a start file's events.
struct StartTables {
  std::vector<RadiusTable> radius;
  std::vector<int32_t> contact_reaction;
  std::vector<std::vector<chem::StartEvent>> events;
  // The energy (eV) trial k deposits by its start files: energy[(k - 1) mod
  // energy.size()], the trial's energy tally in meV (place_start); empty
  // when no file gives one.
  std::vector<double> energy;
};

// std::invalid_argument, naming the entry, for a file or table that cannot
// be read (its path and line), or whose bytes are not the digest the
// chemistry keeps.
StartTables start_tables(const chem::Chemistry& c);

// The electron's distance (m) from the centre by the entry's rule: one
// uniform (mode 2), two (mode 3), one and one a match (mode 4), none (a
// fixed radius).
double ion_pair_radius(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s);

// An ion pair's reaction at once: the reaction (-1: none) and its
// reactants' positions in the reaction's order of reactants.
struct StartMeeting {
  int32_t reaction = -1;
  std::array<double, 3> a{}, b{};
};

// Adds the electron, OH and H3O+ of ion pair entry e, in that order: the
// radius, then theta and phi, drawn in that order. An electron within the
// contact distance of H3O+ is not placed, nor is H3O+: their reaction is
// returned, for the caller to count and to place its products.
StartMeeting place_ion_pair(const chem::Chemistry& c, const StartTables& t, std::size_t e, PhiloxStream& s,
                            Particles& p);

// Adds the particles of the event of trial `trial` of file entry e.
void place_file_event(const StartTables& t, std::size_t e, int64_t trial, Particles& p);

}  // namespace radsim::mp
