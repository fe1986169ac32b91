// A chemistry as data: the species of many ionisations and excitations,
// the reactions among them with their products, first-order reactions with
// the solution and scavengers, any number of cylindrical targets, how the
// species start, and what a run reports. A run file with a [chemistry]
// table is one (docs/CHEMISTRY.md gives every key); the many-particle
// engine (src/many_particle/) runs it step by step, or independent reaction
// times (src/irt/) do (Chemistry::method).
//
// Every value here is in SI units (m, s, m^2/s, J) and is what the engine
// uses: rates given per M and s are already turned into a contact radius
// and a probability (chemistry_rates.hpp), and names into indices. What a
// user wrote is kept beside it where the run file is written back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace radsim::chem {

struct Species {
  std::string name;         // the key of [chemistry.species.NAME]
  double diffusion = 0.0;   // m^2/s outside every target; 0: the particle stays where it is
  int32_t charge = 0;       // elementary charges
  bool operator==(const Species&) const = default;
};

// How a pair reaction was given.
enum class RateKind {
  contact,                           // radius_nm and probability given
  diffusion_controlled,              // rate_per_M_s, every contact of an encounter reacts
  partially_diffusion_controlled,    // rate_per_M_s, a contact reacts with a probability below 1
};

struct PairReaction {
  std::array<int32_t, 2> reactants{};  // species indices (0-based), a <= b; a == b: two of one species
  std::vector<int32_t> products;       // species indices, any number
  double radius = 0.0;                 // contact radius (m)
  double probability = 1.0;            // of reacting at the first contact of an encounter
  double release_margin = 0.3e-9;      // m: an encounter ends once the pair is farther than radius + margin
  // As given in the run file.
  RateKind kind = RateKind::contact;
  double rate_per_M_s = 0.0;  // when kind is not contact
  // Partially diffusion-controlled: the diffusion-limited rate k_dif from
  // which the contact radius follows (as for a diffusion-controlled pair),
  // or 0 when the radius itself is given (radius_nm).
  double diffusion_rate_per_M_s = 0.0;
  bool operator==(const PairReaction&) const = default;
};

// Where a first-order reaction acts.
enum class Region { everywhere, outside_targets, inside_target };

struct FirstOrder {
  int32_t species = 0;
  double rate = 0.0;  // 1/s
  // A reaction with a solute of the solution: the rate is rate_per_M_s
  // times the solute's concentration (k_s = k [S]), formed when the
  // chemistry is read; -1 when the rate is given as it is.
  int32_t solute = -1;
  double rate_per_M_s = 0.0;
  std::vector<int32_t> products;
  Region region = Region::everywhere;
  int32_t target = -1;  // with Region::inside_target: the target's index
  bool operator==(const FirstOrder&) const = default;
};

// A solute: a species of the solution, uniform and not followed as
// particles, that first-order reactions take their rate from.
struct Solute {
  std::string name;              // the key of [chemistry.solutes.NAME]
  double concentration_M = 0.0;  // mol per litre
  // Its charge number as given; without it, that of the species of the
  // same name, else 0 (Chemistry::solute_charge).
  std::optional<int32_t> charge;
  bool operator==(const Solute&) const = default;
};

// A cylinder: the points whose distance from the axis through `centre`
// along the unit vector `axis` is at most radius, and whose position along
// it is within half_length of the centre, all tests inclusive.
struct Cylinder {
  std::array<double, 3> centre{};            // m
  std::array<double, 3> axis{0.0, 0.0, 1.0};  // unit vector
  double radius = 0.0;                       // m
  double half_length = 0.0;                  // m
  bool operator==(const Cylinder&) const = default;
};

struct Target {
  std::string name;
  Cylinder shape;
  // Per species (indexed as Chemistry::species): inside the target the
  // diffusion is divided by slowing (1: not slowed), and the species reacts
  // at rate (1/s, 0: none), a hit counted per target and species.
  std::vector<double> slowing;
  std::vector<double> rate;
  std::vector<std::vector<int32_t>> products;  // of each species' reaction in the target
  bool operator==(const Target&) const = default;
};

// How a start entry places its particles.
enum class Placement {
  point,     // count particles at `position`
  sphere,    // count (or Poisson(mean)) particles uniformly in a sphere of `radius` about `centre`
  gaussian,  // count (or Poisson(mean)) particles, each coordinate normal with `rms` / sqrt(3) about `centre`
  file,      // the particles of the trial's event in a CSV file (event,species,x_nm,y_nm,z_nm)
  ion_pair,  // the three-particle model's start: OH and H3O+ at `centre`, the electron at a radius of
             // the initial-distance rule `distance_mode` in a random direction
  events,    // energy deposition events turned into species by the pre-chemical stage (`events_from`)
};

// Where a start entry of events takes them from.
enum class EventSource {
  spur,  // one isolated low-LET spur a trial about `centre`, sampled (Chemistry::prechemistry)
  file,  // the events of the trial's track in a CSV file (chemistry_events.hpp)
};

struct StartEntry {
  Placement placement = Placement::point;
  int32_t species = 0;  // for point, sphere, gaussian
  int64_t count = 0;
  std::optional<double> mean;          // Poisson mean instead of a count (sphere, gaussian)
  std::array<double, 3> position{};    // m (point)
  std::array<double, 3> centre{};      // m (sphere, gaussian, ion_pair)
  double radius = 0.0;                 // m (sphere)
  double rms = 0.0;                    // m, the root mean square distance from the centre (gaussian)
  std::string file;                    // path (file)
  // ion_pair: the species of the electron, OH and H3O+, and the rule of the
  // electron's initial distance (as the three-particle model's
  // start.distance_mode, fixed_radius_nm).
  std::array<int32_t, 3> ion_pair_species{};
  int32_t distance_mode = 2;
  double fixed_radius = 0.97e-9;       // m
  // ion_pair: the electron and H3O+ placed this close or closer react at
  // once, by their pair reaction (the three-particle model's
  // start.contact_distance_nm); 0: never.
  double contact_distance = 0.75e-9;   // m
  std::string table_file;              // ion_pair, distance_mode 4: the table of initial distances
  // events: sampled spurs or a file of events; for a file, the energy (eV)
  // of the electron of an ionisation when the file has no
  // electron_energy_eV column.
  EventSource events_from = EventSource::spur;
  double electron_energy_eV = 1.0;
  // file: the energy deposited by every event (eV), when the file has no
  // energy_eV column; for G-values.
  std::optional<double> energy_per_event_eV;
  // The 64-bit FNV-1a digest (16 hex digits) of the bytes of the file the
  // entry reads (`file`, or an ion pair's `table_file`), taken when the run
  // file was read: two runs of one path but other contents are two models.
  std::string file_digest;
  // Where the entry's particles may start (the vocabulary of FirstOrder):
  // positions given (point, file, an ion pair's centre) must lie there,
  // and sphere and Gaussian draws are drawn again until they do.
  Region region = Region::everywhere;
  int32_t target = -1;  // with Region::inside_target
  bool operator==(const StartEntry&) const = default;
};

enum class Permittivity { time_dependent, constant, none };

struct Medium {
  Permittivity permittivity = Permittivity::time_dependent;  // eps(t) of water, as the three-particle model's
  double relative_permittivity = 80.0;                      // with Permittivity::constant
  double thermal_energy = 4.14198e-21;                      // J, k T
  // The drift of a charged pair is left out beyond r_c / (2 drift_cutoff_error),
  // r_c the Onsager length e^2 / (4 pi eps0 eps kT) at the step's start: the
  // pair's reaction probability, for a pair started beyond it, is then off by
  // at most that fraction (docs/MANY_PARTICLE.md derives it). 0: no cut-off.
  double drift_cutoff_error = 0.01;
  bool operator==(const Medium&) const = default;
};

// How the engine steps time: from min_step at the first time, each step
// at most growth times the one before and at most max_step, and no longer
// than the gaps between reactive pairs allow (src/many_particle/ says how).
struct Stepping {
  double first_time = 1e-12;  // s: the time of the start
  double min_step = 1e-13;    // s
  double max_step = 1e-9;     // s
  double growth = 1.1;        // per step, at most
  bool fixed = false;         // every step min_step (the plain form, for checks)
  // The most probability that one reactive pair, or one particle and a
  // target's surface, meets within a step longer than min_step: the bound
  // of the gaps (docs/MANY_PARTICLE.md, "The stepping rule").
  double contact_probability = 0.1;
  // The most a charged pair's Coulomb energy, in kT, may change across the
  // diffusive spread of a step longer than min_step (docs/MANY_PARTICLE.md,
  // "The stepping rule"). 0: no such bound.
  double coulomb_energy_kT = 0.0;
  bool operator==(const Stepping&) const = default;
};

// How a chemistry's trials are run: step by step (the many-particle
// engine, src/many_particle/) or by independent reaction times (src/irt/).
enum class Method { step, irt };

// The keys of Prechemistry::initial_yields, in its order.
inline constexpr std::array<const char*, 5> kInitialYieldNames{"e_aq", "OH", "H", "H2", "H3O_plus"};

// The pre-chemical stage of the start entries of events (src/prechemistry/,
// docs/WATER.md gives the source of every default).
struct Prechemistry {
  // A spur's energy, with density proportional to 1/E^2 on [min, max] (eV).
  double spur_energy_min_eV = 21.4;
  double spur_energy_max_eV = 100.0;
  // The sites about the spur's centre: density exp(-r^2 / r0^2), r0 in m.
  double spur_site_radius = 0.75e-9;
  // The electron of an ionisation in a spur: energy uniform on (0, max] eV.
  double electron_energy_max_eV = 7.4;
  double hole_hop_rms = 0.34e-9;       // m, fitted (docs/WATER.md, "What is fitted")
  double molecular_spacing = 0.31e-9;  // m
  // The electron's mean thermalisation distance: the power law through
  // (energy eV, distance m) at these two points.
  std::array<double, 2> thermalisation_low{0.2, 0.4e-9};
  std::array<double, 2> thermalisation_high{7.0, 19e-9};
  // The yields at about 1 ps (per 100 eV) that a spur's events are drawn
  // to give: e_aq, OH, H, H2, H3O_plus.
  std::array<double, 5> initial_yields{4.78, 5.7, 0.62, 0.15, 4.78};
  bool operator==(const Prechemistry&) const = default;
};

struct Chemistry {
  Method method = Method::step;
  std::vector<Species> species;
  std::vector<Solute> solutes;
  std::vector<PairReaction> reactions;
  std::vector<FirstOrder> first_order;
  std::vector<Target> targets;
  std::vector<StartEntry> start;
  Medium medium;
  Stepping stepping;
  Prechemistry prechemistry;  // read only by start entries of events
  double end_time = 1e-6;                // s
  std::vector<double> report_times;      // s, increasing, within [first_time, end_time] (at first_time: the start's counts)
  std::optional<double> energy_per_trial_eV;  // for G-values: the energy deposited per trial
  bool path_contact = true;              // contact along the path of every move (the Brownian bridge)

  bool operator==(const Chemistry&) const = default;

  // The index of the solute called name, or -1.
  int32_t solute_index(const std::string& name) const {
    for (std::size_t i = 0; i < solutes.size(); ++i) {
      if (solutes[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // A solute's charge: as given, else that of the species of its name, else 0.
  int32_t solute_charge(int32_t solute) const {
    const Solute& s = solutes[static_cast<std::size_t>(solute)];
    if (s.charge) return *s.charge;
    const int32_t sp = species_index(s.name);
    return sp >= 0 ? species[static_cast<std::size_t>(sp)].charge : 0;
  }
  // Whether a start entry gives each trial an energy of its own (events:
  // a spur's, or a file's deposits), for G-values per trial.
  bool has_events() const {
    for (const StartEntry& e : start) {
      if (e.placement == Placement::events) return true;
    }
    return false;
  }

  // The index of the species called name, or -1.
  int32_t species_index(const std::string& name) const {
    for (std::size_t i = 0; i < species.size(); ++i) {
      if (species[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }
};

}  // namespace radsim::chem
