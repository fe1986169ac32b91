/*
 * Finds the first reason why a model's chemistry cannot be run as given and returns it as a
 * message that begins with the key at fault, or returns an empty string when there is none. The
 * settings of time are looked at first, then the charge balance and rates of the reactions, then
 * the start entries, whose files are read again and compared with the digests taken earlier. The
 * helpers pass the same kind of string up, so an empty one means "go on" at each level. Indices of
 * species, targets and solutes are used without a range check, so they have to be valid before the
 * call.
 */
#include "model/chemistry_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/chemistry_csv.hpp"
#include "model/chemistry_events.hpp"
#include "model/chemistry_geometry.hpp"
#include "model/chemistry_json.hpp"
#include "model/chemistry_rates.hpp"
#include "model/decimal_text.hpp"

namespace radsim {

using namespace chem;

namespace {

// The index is 0-based in the code and 1-based in the message: entry("chemistry.reactions", 0)
// gives "chemistry.reactions[1]".
std::string entry(const char* list, std::size_t i) { return std::string(list) + "[" + std::to_string(i + 1) + "]"; }

std::string signed_text(int64_t q) { return std::to_string(q); }

// A species listed twice counts twice, and an empty list gives 0. The sum is kept in 64 bits while
// each charge has 32, so adding a few large charges does not overflow.
int64_t charge_of(const Chemistry& c, const std::vector<int32_t>& species) {
  int64_t q = 0;
  for (const int32_t s : species) q += c.species[static_cast<std::size_t>(s)].charge;
  return q;
}

// Coordinates are kept in metres and shown in nm, as a user writes them: the third one closes the
// bracket, as in "[1, 0, 2.5] nm".
std::string point_text(const std::array<double, 3>& p) {
  std::string out = "[";
  for (std::size_t k = 0; k < 3; ++k) {
    out += shortest_text(nm_of_metres(p[k]));
    out += k < 2 ? ", " : "] nm";
  }
  return out;
}

// The target index is read only for Region::inside_target; for the other regions it may be -1.
std::string region_said(const Chemistry& c, Region region, int32_t target) {
  if (region == Region::outside_targets) return "outside-targets";
  if (region == Region::inside_target) return "the target \"" + c.targets[static_cast<std::size_t>(target)].name + "\"";
  return "everywhere";
}

// "" when p lies in the region, else why not.
std::string outside_region(const Chemistry& c, Region region, int32_t target, const std::array<double, 3>& p) {
  if (region == Region::everywhere) return {};
  if (region == Region::inside_target) {
    if (inside_cylinder(c.targets[static_cast<std::size_t>(target)].shape, p)) return {};
    return point_text(p) + " lies outside " + region_said(c, region, target) + ", the entry's region";
  }
  // Outside the targets means outside each of them, so one that holds p is enough to refuse it,
  // and the first found is named. With no targets p passes.
  for (const Target& t : c.targets) {
    if (inside_cylinder(t.shape, p)) {
      return point_text(p) + " lies inside the target \"" + t.name + "\", where the entry's region "
             "(outside-targets) lets no particle start";
    }
  }
  return {};
}

// How far a Gaussian's region may lie, in rms, for its draws to fall in it.
constexpr double kGaussianReach = 5.0;

// A reaction whose products are given conserves charge; one with none
// takes its reactants out of what is followed (their products are not
// followed, as the three-particle model's reactions and a scavenger's are),
// and its charge goes with them.
bool conserves(int64_t in, const Chemistry& c, const std::vector<int32_t>& products) {
  return products.empty() || charge_of(c, products) == in;
}

// Goes through pair reactions, first-order reactions and the targets' own reactions in turn,
// stopping at the first that fails. The balance is the same for all three (conserves); what
// differs is what counts as going in: two reactants, a species with its solute if it has one, or a
// single species.
std::string check_reactions(const Chemistry& c) {
  for (std::size_t i = 0; i < c.reactions.size(); ++i) {
    const PairReaction& r = c.reactions[i];
    const std::string at = entry("chemistry.reactions", i);
    const int64_t in = charge_of(c, {r.reactants[0], r.reactants[1]}), out = charge_of(c, r.products);
    // For example, charges -1 and +1 give 0 going in: products that sum to 0 pass, one product of
    // charge -1 is refused with "0 -> -1", and an empty list passes.
    if (!conserves(in, c, r.products)) {
      return at + ": products do not conserve charge (" + signed_text(in) + " -> " + signed_text(out) + ")";
    }
    // Only earlier entries are compared, so the later of two duplicates is the one reported. Plain
    // equality of the arrays is enough because reactants are kept with the smaller index first; a
    // pair stored as (2, 1) would not match (1, 2).
    for (std::size_t k = 0; k < i; ++k) {
      if (c.reactions[k].reactants == r.reactants) {
        return at + ": the reactants of " + entry("chemistry.reactions", k) +
               " again: a pair of species has one reaction (its contact radius and probability)";
      }
    }
    // The two results are thrown away: the derivation is run here for its error text, so that a
    // rate with no usable contact radius or probability is refused before a run.
    double radius = 0.0, probability = 0.0;
    if (std::string e = derive_contact(c, r, radius, probability); !e.empty()) return at + ".rate_per_M_s: " + e;
  }
  for (std::size_t i = 0; i < c.first_order.size(); ++i) {
    const FirstOrder& f = c.first_order[i];
    // A reaction with a solute takes the solute's charge in as well.
    const int64_t in = c.species[static_cast<std::size_t>(f.species)].charge + (f.solute >= 0 ? c.solute_charge(f.solute) : 0);
    const int64_t out = charge_of(c, f.products);
    if (!conserves(in, c, f.products)) {
      return entry("chemistry.first_order", i) + ": products do not conserve charge (" + signed_text(in) + " -> " +
             signed_text(out) + ")";
    }
  }
  for (std::size_t i = 0; i < c.targets.size(); ++i) {
    const Target& t = c.targets[i];
    // The second bound lets a target carry fewer product lists than there are species; those past
    // the end have nothing to balance.
    for (std::size_t s = 0; s < c.species.size() && s < t.products.size(); ++s) {
      const int64_t in = c.species[s].charge, out = charge_of(c, t.products[s]);
      if (!conserves(in, c, t.products[s])) {
        return entry("chemistry.targets", i) + ".products." + c.species[s].name + ": products do not conserve charge (" +
               signed_text(in) + " -> " + signed_text(out) + ")";
      }
    }
  }
  return {};
}

// The order of a and b does not matter: they are sorted as PairReaction::reactants is, so (3, 1)
// looks for {1, 3}.
bool has_reaction(const Chemistry& c, int32_t a, int32_t b) {
  const std::array<int32_t, 2> pair{std::min(a, b), std::max(a, b)};
  for (const PairReaction& r : c.reactions) {
    if (r.reactants == pair) return true;
  }
  return false;
}

// Reads a start file in full and holds it against the entry. has_energy is set once the digest and
// the energy keys agree; on an earlier return it keeps the caller's value, which the caller does
// not use after a problem.
std::string check_file(const Chemistry& c, const StartEntry& e, const std::string& at, bool& has_energy) {
  std::vector<StartEvent> events;
  std::string digest;
  if (std::string problem = read_start_file(e.file, c.species, events, digest); !problem.empty()) {
    return at + ".file: " + problem;
  }
  // The path alone does not fix the model: if the file changed after the chemistry was read, the
  // run would start from other particles than those the digest stands for.
  if (digest != e.file_digest) {
    return at + ".file: " + e.file + " is not the file the chemistry was read with (its bytes differ: digest " +
           digest + ", not " + e.file_digest + ")";
  }
  // The first event speaks for the whole file: an energy there means the file has the column.
  // front() needs at least one event, which a successful read has to provide.
  const bool column = events.front().energy_eV.has_value();
  if (column && e.energy_per_event_eV) {
    return at + ".energy_per_event_eV: the file gives the energy of each event in its energy_eV column";
  }
  has_energy = column || e.energy_per_event_eV.has_value();
  // Each particle is tested, not one per event, since positions from a file are used as given and
  // cannot be drawn again.
  for (const StartEvent& ev : events) {
    for (const StartParticle& p : ev.particles) {
      if (std::string why = outside_region(c, e.region, e.target, p.position); !why.empty()) {
        return at + ".file: " + e.file + ": event " + std::to_string(ev.number) + ", a particle of " +
               c.species[static_cast<std::size_t>(p.species)].name + " at " + why;
      }
    }
  }
  return {};
}

// A start entry of events: the species the pre-chemical stage makes are
// the chemistry's, a file's events read, and its deposits said.
std::string check_events(const Chemistry& c, const StartEntry& e, const std::string& at, bool& has_energy) {
  if (e.region != Region::everywhere) {
    return at + ".region: the species of events start where their events put them: the region of an entry of events "
           "is \"everywhere\"";
  }
  // The pre-chemical stage hands over its products by species index, so each name must be found,
  // whether or not a spur or file would happen to make it. The message lists all the names but
  // says which one is missing first.
  for (const std::string_view name : kEventProductNames) {
    if (c.species_index(std::string(name)) < 0) {
      std::string names;
      for (const std::string_view n : kEventProductNames) names += (names.empty() ? "" : ", ") + std::string(n);
      return at + ".events: the pre-chemical stage makes the species " + names + " (chemistry/water.toml), and the "
             "chemistry has no species " + std::string(name);
    }
  }
  if (e.events_from == EventSource::spur) {
    // The yields of neutral water split into these species balance: H3O+
    // is the electron's counter-charge, and OH takes the oxygen of what H,
    // H2 and e-aq leave (OH = e_aq + H + 2 H2).
    const std::string at_y = "chemistry.prechemistry.initial_yields_per_100eV";
    const std::array<double, 5>& y = c.prechemistry.initial_yields;
    // The tolerance is relative for yields above 1 and absolute (1e-9) below, so that values
    // rounded in decimal text still pass.
    if (std::fabs(y[4] - y[0]) > 1e-9 * std::max(1.0, y[0])) {
      return at_y + ".H3O_plus: " + shortest_text(y[4]) + " is not e_aq's " + shortest_text(y[0]) +
             ": water's ions come in pairs";
    }
    // With the default yields this is (4.78 + 0.62) + 2 * 0.15 = 5.7, the default OH. The sum may
    // differ from 5.7 in its last bits, hence a tolerance and not equality.
    const double oh = (y[0] + y[2]) + 2.0 * y[3];
    if (std::fabs(y[1] - oh) > 1e-9 * std::max(1.0, oh)) {
      return at_y + ".OH: " + shortest_text(y[1]) + " is not e_aq + H + 2 H2 = " + shortest_text(oh) +
             ", the OH that splitting water into the others leaves";
    }
    // A spur's energy is sampled for each trial, so it is always known, and there is no file to
    // read.
    has_energy = true;
    return {};
  }
  DepositFile f;
  std::string digest;
  if (std::string problem = read_deposit_file(e.file, e.electron_energy_eV, f, digest); !problem.empty()) {
    return at + ".file: " + problem;
  }
  if (digest != e.file_digest) {
    return at + ".file: " + e.file + " is not the file the chemistry was read with (its bytes differ: digest " +
           digest + ", not " + e.file_digest + ")";
  }
  // A file without deposits is no error by itself; check_start decides, once it has seen the other
  // entries.
  has_energy = f.has_deposits;
  return {};
}

// Checks each start entry by its placement, and counts along the way how many entries of files and
// of events give an energy. Those counts are needed after the loop, because whether the energies
// fit together depends on all entries at once.
std::string check_start(const Chemistry& c) {
  // Without a permittivity there is no Coulomb drift, so charged particles may then share a point.
  const bool drift = c.medium.permittivity != chem::Permittivity::none;
  int files = 0, files_with_energy = 0, events = 0, events_with_energy = 0;
  for (std::size_t i = 0; i < c.start.size(); ++i) {
    const StartEntry& e = c.start[i];
    const std::string at = entry("chemistry.start", i);
    switch (e.placement) {
      case Placement::point:
        if (std::string why = outside_region(c, e.region, e.target, e.position); !why.empty()) {
          return at + ": position_nm " + why;
        }
        if (drift && e.count > 1 && c.species[static_cast<std::size_t>(e.species)].charge != 0) {
          return at + ": " + std::to_string(e.count) + " charged particles at one point: their Coulomb drift would "
                 "divide by a zero separation";
        }
        break;
      case Placement::sphere:
      case Placement::gaussian: {
        const bool sphere = e.placement == Placement::sphere;
        // A sphere ends at its radius, but a Gaussian has no edge, so its reach is cut at 5 rms:
        // an rms of 2 nm gives 10 nm. Each coordinate has a standard deviation of rms / sqrt(3),
        // so that is about 8.7 of them.
        const double reach = sphere ? e.radius : kGaussianReach * e.rms;
        const std::string what = sphere ? "the sphere" : "the Gaussian (within 5 rms)";
        // Draws outside the entry's region are drawn again, so a ball with no part in the region
        // would keep a trial drawing without end. This case and the next refuse that before any
        // trial.
        if (e.region == Region::outside_targets && !ball_reaches_outside(c.targets, e.centre, reach)) {
          return at + ": " + what + " about " + point_text(e.centre) +
                 " lies inside a target: no point of it is outside the targets, the entry's region";
        }
        // With a reach of 10 nm, a target 12 nm from the centre is refused and one at exactly 10
        // nm is let through.
        if (e.region == Region::inside_target &&
            distance_to_cylinder(c.targets[static_cast<std::size_t>(e.target)].shape, e.centre) > reach) {
          return at + ": " + what + " about " + point_text(e.centre) + " does not reach " +
                 region_said(c, e.region, e.target) + ", the entry's region";
        }
        break;
      }
      case Placement::file: {
        bool has_energy = false;
        if (std::string problem = check_file(c, e, at, has_energy); !problem.empty()) return problem;
        ++files;
        if (has_energy) ++files_with_energy;
        break;
      }
      case Placement::events: {
        bool has_energy = false;
        if (std::string problem = check_events(c, e, at, has_energy); !problem.empty()) return problem;
        ++events;
        if (has_energy) ++events_with_energy;
        break;
      }
      case Placement::ion_pair: {
        // The centre is where OH and H3O+ start; the electron's place is random, so it cannot be
        // tested here.
        if (std::string why = outside_region(c, e.region, e.target, e.centre); !why.empty()) {
          return at + ": centre_nm " + why;
        }
        const Species& oh = c.species[static_cast<std::size_t>(e.ion_pair_species[1])];
        const Species& h3o = c.species[static_cast<std::size_t>(e.ion_pair_species[2])];
        // One neutral partner is enough to pass, since a pair has a Coulomb force only when both
        // are charged.
        if (drift && oh.charge != 0 && h3o.charge != 0) {
          return at + ".ion_pair: " + oh.name + " and " + h3o.name + " start at the same point, so with both "
                 "charged their Coulomb drift would divide by a zero separation";
        }
        if (e.contact_distance > 0.0 && !has_reaction(c, e.ion_pair_species[0], e.ion_pair_species[2])) {
          return at + ".contact_distance_nm: the electron and H3O+ placed within it react at once, but the "
                 "chemistry has no reaction of " + c.species[static_cast<std::size_t>(e.ion_pair_species[0])].name +
                 " and " + h3o.name + " (give one, or contact_distance_nm = 0)";
        }
        // Mode 4 is the one that reads a table. Its bytes are compared here, not its contents.
        if (e.distance_mode == 4) {
          std::string digest;
          if (std::string problem = file_digest(e.table_file, digest); !problem.empty()) {
            return at + ".table_file: cannot read the table " + problem;
          }
          if (digest != e.file_digest) {
            return at + ".table_file: " + e.table_file + " is not the table the chemistry was read with (its "
                   "bytes differ)";
          }
        }
        break;
      }
    }
  }
  // The energy of a trial may have one source only; two would leave it open which one G-values are
  // divided by.
  if (files_with_energy > 0 && c.energy_per_trial_eV) {
    return "output.energy_per_trial_eV: the start file gives the energy of its events already (leave one out)";
  }
  if (events_with_energy > 0 && c.energy_per_trial_eV) {
    return "output.energy_per_trial_eV: the start's events give each trial its energy (a spur's, or a file's "
           "deposit_eV) already: G-values are per the energy each trial deposits (leave energy_per_trial_eV out)";
  }
  // Once one entry gives an energy, each file and events entry must, or the trial's sum would be
  // too small and its G-values too large. For example, a spur beside a start file without energies
  // gives giving = 1 and 0 < 1 files, and is refused below. Points, spheres, Gaussians and ion
  // pairs are not counted.
  const int giving = files_with_energy + events_with_energy;
  if (giving > 0 && events_with_energy < events) {
    return "chemistry.start: some start entries give each trial its energy and an events file does not (it has no "
           "deposit_eV column): a trial's energy, for G-values, is the sum of its entries' (give it for every "
           "entry, or for none)";
  }
  if (giving > 0 && files_with_energy < files) {
    return "chemistry.start: some start files give the energy of their events and some do not: a trial's energy, "
           "for G-values, is the sum of its events' (give it for every file, or for none)";
  }
  return {};
}

}  // namespace

// The model must hold a chemistry: it is dereferenced untested. The checks on plain numbers come
// before those that read files, so a wrong time is reported without touching the disk.
std::string check_chemistry(const Model& m) {
  const Chemistry& c = *m.chemistry;
  if (m.run.streams != Streams::per_trial) {
    return "run.streams: a chemistry runs on per-trial streams: the many-particle engine has no single stream";
  }
  // Written as a negated comparison so that a NaN, for which each comparison is false, is refused
  // too; the same holds for the steps below.
  if (!(c.end_time > c.stepping.first_time)) {
    return "run.end_time_s: " + shortest_text(c.end_time) + " s is not after chemistry.stepping.first_time_ps (" +
           shortest_text(ps_of_seconds(c.stepping.first_time)) + " ps), when the species start";
  }
  if (!(c.stepping.max_step >= c.stepping.min_step)) {
    return "chemistry.stepping.max_step_ps: " + shortest_text(ps_of_seconds(c.stepping.max_step)) +
           " ps is below min_step_ps (" + shortest_text(ps_of_seconds(c.stepping.min_step)) + " ps)";
  }
  // The file's reader refuses the same; this holds it for a chemistry made in code.
  if (!(std::isfinite(c.stepping.coulomb_energy_kT) && c.stepping.coulomb_energy_kT >= 0.0)) {
    return "chemistry.stepping.coulomb_energy_kT: " + shortest_text(c.stepping.coulomb_energy_kT) +
           " is not a finite number of at least 0 (0: no bound)";
  }
  // Times must rise strictly, so a repeated one is refused, while both ends of the range are
  // allowed: a report at first_time gives the start's counts.
  for (std::size_t k = 0; k < c.report_times.size(); ++k) {
    const double t = c.report_times[k];
    const std::string ps = shortest_text(ps_of_seconds(t)) + " ps";
    if (k > 0 && !(t > c.report_times[k - 1])) {
      return "output.report_times_ps: the times must increase: " + ps + " follows " +
             shortest_text(ps_of_seconds(c.report_times[k - 1])) + " ps";
    }
    if (t < c.stepping.first_time) {
      return "output.report_times_ps: " + ps + " is before the start, chemistry.stepping.first_time_ps = " +
             shortest_text(ps_of_seconds(c.stepping.first_time)) + " ps";
    }
    if (t > c.end_time) {
      return "output.report_times_ps: " + ps + " is beyond the end, run.end_time_s = " + shortest_text(c.end_time) + " s";
    }
  }
  // Reactions come first, since the start's ion pairs rely on them: has_reaction looks among pairs
  // already found to be unique and to have a contact radius.
  if (std::string e = check_reactions(c); !e.empty()) return e;
  return check_start(c);
}

}  // namespace radsim
