// The start entries of events (chem::Placement::events): a sampled low-LET
// spur, or the events of a track-structure code's file, turned into the
// species of the chemical stage by the pre-chemical stage of water
// (src/prechemistry/), from the trial's stream.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "many_particle/state.hpp"
#include "model/chemistry.hpp"
#include "prechemistry/events_file.hpp"
#include "prechemistry/prechemistry.hpp"
#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::mp {

// What the entries of events need over a run, formed once from the chemistry.
struct EventStarts {
  prechem::SpurModel spur;
  prechem::Displacements displacements;
  // The chemistry's index of each species of water (prechem::Species order).
  std::array<int32_t, prechem::kSpecies> species{};
  // Per start entry: the trials of its events file (empty for the others).
  std::vector<std::vector<prechem::EventTrial>> files;
  // Whether the entries give each trial an energy of its own (a spur's, a
  // file's deposits): G-values per trial.
  bool energy = false;
};

// Null when the chemistry has no entry of events. std::invalid_argument
// for events the engine cannot place: a file that no longer reads, a
// chemistry without a species the events make, initial yields that no
// events give (an ionisation yield below 0).
std::shared_ptr<const EventStarts> make_event_starts(const chem::Chemistry& c);

// What make_event_starts refuses in c, or "": for the commands, which
// refuse it before any work, as the checks of the model.
std::string event_start_problem(const chem::Chemistry& c);

// The energy a trial's events deposit, in whole meV (rounded once from eV):
// integers whose sums over trials are exact on any split of a run.
int64_t energy_meV(double eV);

// Places start entry `entry` (of events) of trial `trial` (numbered from 1:
// a file's trial ((trial - 1) mod T) + 1 of its T) and returns the energy
// its events deposited (meV). Draws, for a spur: sample_spur about the
// entry's centre, then events_species of its events, in their order; for
// a file: events_species of the trial's events. The species are added in
// the order the pre-chemical stage makes them.
int64_t place_events(const chem::Chemistry& c, std::size_t entry, const EventStarts& ev, int64_t trial,
                     PhiloxStream& s, Particles& p);

}  // namespace radsim::mp
