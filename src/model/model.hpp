// The model of a run: every parameter of the physics, of the run's size
// and of what it records, with its unit in its name. The run
// initialisation, the trial set-up and the kernels take their values from
// here (through RunTables) and from nowhere else.
//
// The three programs are three values of this struct (for_variant). A run
// file, --set and the options of radsim run change its fields by name
// (model_keys.hpp); check_model (model_checks.hpp) refuses combinations
// that cannot run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/chemistry.hpp"
#include "model/variants.hpp"
#include "records/sizes.hpp"

namespace radsim {

inline constexpr int kSnapshotCount = kSnapshots;  // snapshot times of the distance histograms

// Where the trials' uniforms come from: the one stream of the run, in which
// each trial starts where the one before it ended, or a stream of each
// trial's own (philox_stream.hpp), keyed by the run's seed.
enum class Streams { single, per_trial };

// How the trials are stepped: every time step one after another, or
// (docs/ADAPTIVE.md) with jumps over runs of steps in which, with a bounded
// probability of error, nothing can happen but moves and first-order tests.
enum class Stepping { fixed, adaptive };
inline constexpr double kDefaultAdaptiveTolerance = 1e-6;
inline constexpr double kDefaultAdaptiveDriftError = 1e-3;

// The relative permittivity that screens the Coulomb drift.
enum class Permittivity {
  time_dependent,  // that of water rising from 2 to about 80 (eps_rela)
  constant,        // a fixed relative permittivity
  none,            // no Coulomb drift at all
};

// Where a pair's contact with its reaction sphere is looked for: only at
// the ends of the steps (the programs' rule), or also along the path
// between them (the Brownian bridge of each step, kernels/path_contact.cpp).
enum class Contact { step_end, path };

struct Model {
  std::string base = "far";  // the variant whose values the others start from

  struct Run {
    int32_t trials = 0;
    int32_t steps = 0;
    int32_t report_every = 0;  // stride of the survival report
    double time_step_s = 0.0;
    double first_time_s = 0.0;  // time of step 1
    Streams streams = Streams::single;
    uint64_t seed = 1;  // key of the per-trial streams
    Stepping stepping = Stepping::fixed;
    // Adaptive stepping: the largest probability, per trial, that a jump
    // passes over an event of the model, and the largest error of a jump's
    // drift relative to its Brownian spread.
    double adaptive_tolerance = kDefaultAdaptiveTolerance;
    double adaptive_drift_error = kDefaultAdaptiveDriftError;
    bool operator==(const Run&) const = default;
  } run;

  struct Species {
    double diffusion_m2_per_s = 0.0;
    int32_t charge = 0;  // in units of the elementary charge
    bool operator==(const Species&) const = default;
  };
  std::array<Species, 4> species{};  // 1 electron, 2 OH, 3 H3O+; 0 unused

  // The encounter reactions of the electron with partner 2 (OH) and 3 (H3O+).
  struct Pair {
    double radius_nm = 0.0;
    double probability = 0.0;      // of a reaction at the first contact of an encounter
    double release_margin_nm = 0.0;  // beyond radius + margin an encounter ends
    bool operator==(const Pair&) const = default;
  };
  std::array<Pair, 4> reactions{};  // indexed by the partner; 0 and 1 unused
  Contact contact = Contact::step_end;  // the contact rule of both pair reactions

  struct Start {
    double site_offset_nm = 0.0;  // distance of the ionisation site from the target axis
    int32_t distance_mode = 2;    // 1 fixed, 2 Gaussian-type, 3 exponential-type, 4 table
    double fixed_radius_nm = 0.0;
    double contact_distance_nm = 0.0;  // electron and H3O+ this close at step 1 recombine
    std::string table_file = "Sout.dat";
    bool operator==(const Start&) const = default;
  } start;

  struct Target {
    double radius_nm = 0.0;
    double half_length_nm = 0.0;
    double slowing = 0.0;  // diffusion inside the target is divided by it
    double rate_electron_per_s = 0.0;
    double rate_oh_per_s = 0.0;
    bool operator==(const Target&) const = default;
  } target;

  struct Scavenging {
    bool on = false;  // whether the step has a scavenging test at all
    double rate_per_s = 0.0;
    bool operator==(const Scavenging&) const = default;
  } scavenging;

  struct Medium {
    Permittivity permittivity = Permittivity::time_dependent;
    double relative_permittivity = 0.0;  // with Permittivity::constant
    double thermal_energy_J = 0.0;
    bool operator==(const Medium&) const = default;
  } medium;

  struct Output {
    bool distance_files = false;
    std::array<double, kSnapshotCount> snapshot_times_ps{};
    double bin_width_nm = 0.0;
    int32_t bins = 0;
    bool operator==(const Output&) const = default;
  } output;

  // A chemistry's model (a run file with a [chemistry] table; docs/CHEMISTRY.md):
  // its species, reactions, targets, start and times, run by the
  // many-particle engine (src/many_particle/). Of the fields above it reads
  // only run.trials, run.seed and run.streams (per-trial); the others keep
  // far's values and no key reaches them.
  std::optional<chem::Chemistry> chemistry;

  bool operator==(const Model&) const = default;

  // The model of one of the three programs.
  static Model for_variant(const Variant& v);
};

// Lengths and times whose values the step uses in metres and seconds, read
// from the model's nm and ps by shifting the decimal exponent of their
// shortest text (decimal_text.hpp): 0.72 nm is 7.2e-10 m exactly as the
// literal 7.2e-10 is.
double metres_of_nm(double nm);
double seconds_of_ps(double ps);

}  // namespace radsim
