// Energy deposition events from a file a track-structure code wrote: a CSV
// with a header line naming its columns, in any order,
//
//   trial,kind,x_nm,y_nm,z_nm[,electron_energy_eV][,deposit_eV]
//
// one line an event: the trial it belongs to (a whole number >= 0), its
// kind (event_kind_name: ionisation, A1B1, B1A1, rydberg-diffuse,
// dissociative-attachment), its site in nm, the energy of the electron an
// ionisation sets free (required on the lines of ionisations, B1A1 and
// Rydberg events when the column is there; without the column every such
// electron has `default_electron_energy_eV`; "none" where the code followed
// the electron to an event of its own, a dissociative attachment, so that
// the ion pair leaves no e-aq), and the energy the event
// deposited (eV, for G-values: a trial's energy is the sum of its events').
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prechemistry/prechemistry.hpp"

namespace radsim::prechem {

struct EventTrial {
  int64_t trial = 0;         // as numbered in the file
  std::vector<Event> events;  // in the file's order
  double deposit_eV = 0.0;   // the sum of its events' deposits (0 without the column)
};

struct EventsFile {
  std::vector<EventTrial> trials;  // in increasing trial number
  bool has_deposits = false;       // the file had the deposit_eV column
};

// Reads `text`; on a fault returns false with `error` naming the line (from
// 1) and what is wrong, and leaves `out` unspecified.
bool read_events_csv(std::string_view text, double default_electron_energy_eV, EventsFile& out, std::string& error);

}  // namespace radsim::prechem
