// What the many-particle engine keeps constant over a run, formed once from
// the chemistry: the species' mobilities and charges, the pair reactions of
// each pair of species, each species' first-order and target reactions,
// the layout of a trial's tallies, and the constants of the stepping bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "many_particle/start_entries.hpp"
#include "model/chemistry.hpp"

namespace radsim::mp {

struct EventStarts;  // start_events.hpp

// A pair reaction as the contact test of a pair of species uses it.
struct Channel {
  int32_t reaction = 0;      // index in Chemistry::reactions, and its reaction counter
  double radius = 0.0;       // m
  double probability = 1.0;  // at the first contact of an encounter
  double release_at = 0.0;   // m: radius + release margin
};

// A first-order channel of a species: a reaction of Chemistry::first_order,
// or the species' reaction in a target (a hit).
struct Decay {
  double rate = 0.0;  // 1/s
  std::vector<int32_t> products;
  chem::Region region = chem::Region::everywhere;
  int32_t target = -1;   // with Region::inside_target
  int32_t counter = -1;  // the reaction counter (first-order), or -1 for a target hit
};

struct Tables {
  chem::Chemistry chem;
  StartTables start;  // what the start entries draw from
  int32_t nspecies = 0, ntargets = 0, ntimes = 0;
  int32_t npair = 0, nfirst = 0;  // reaction counters: pair reactions, then first-order reactions
  std::vector<double> diffusion;  // m^2/s, outside every target
  std::vector<int32_t> charge;
  std::vector<std::vector<Channel>> channels;  // [a * nspecies + b], both orders
  std::vector<uint8_t> reactive;               // species with a pair reaction
  std::vector<uint8_t> charged;
  std::vector<std::vector<Decay>> decays;      // per species
  // [species * ntargets + target]: the slowing inside the target, and
  // whether the target's surface changes anything for the species (a
  // slowing other than 1, a rate, a first-order reaction of its region).
  std::vector<double> slowing;
  std::vector<uint8_t> sensitive;
  bool any_sensitive = false;
  bool any_charged = false;
  double max_radius = 0.0;        // of the pair reactions, m
  double max_release_at = 0.0;    // radius + release margin, the most of the pair reactions, m
  double max_rel_diffusion = 0.0;  // D_a + D_b of the reactive pairs of species, outside every target
  double max_charged_diffusion = 0.0;  // D_a + D_b of the pairs of charged species
  double max_charge_product = 0.0;     // |q_a q_b| of the pairs of charged species
  // The stepping bound's x with erfc(x) = contact_probability.
  double y_contact = 0.0;
  // The start entries of events (null without), and whether they give each
  // trial its energy: then the trial's last tally is that energy in meV.
  std::shared_ptr<const EventStarts> events;
  bool start_energy = false;

  // The tallies of a trial: counts of every species at every report time,
  // reactions of every counter by every report time, hits of every target
  // and species.
  std::size_t count_at(int32_t k, int32_t s) const { return static_cast<std::size_t>(k * nspecies + s); }
  std::size_t reactions_at(int32_t k, int32_t r) const {
    return static_cast<std::size_t>(ntimes * nspecies + k * (npair + nfirst) + r);
  }
  std::size_t hits_at(int32_t t, int32_t s) const {
    return static_cast<std::size_t>(ntimes * (nspecies + npair + nfirst) + t * nspecies + s);
  }
  std::size_t energy_at() const {
    return static_cast<std::size_t>(ntimes * (nspecies + npair + nfirst) + ntargets * nspecies);
  }
  std::size_t ntallies() const { return energy_at() + (start_energy ? 1 : 0); }

  const std::vector<Channel>& channels_of(int32_t a, int32_t b) const {
    return channels[static_cast<std::size_t>(a * nspecies + b)];
  }
};

// std::invalid_argument for a chemistry the engine cannot run (no species,
// an index out of range, no report time).
Tables make_tables(const chem::Chemistry& c);

// The names of the reaction counters, "A + B -> C + D" and "A -> B"; a
// reaction without products "-> nothing"; a name met before gets " (2)", ...
std::vector<std::string> reaction_names(const chem::Chemistry& c);

}  // namespace radsim::mp
