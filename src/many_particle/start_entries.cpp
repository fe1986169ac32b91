/*
 * Prepares once a run what the start entries read from tables and files, then places a trial's ion
 * pairs and file events from it. start_tables must run first: its vectors radius, contact_reaction
 * and events are indexed by start entry, and the placing functions use their slot without checking
 * it. Input it refuses ends in std::invalid_argument naming the entry, counted from 1.
 * place_ion_pair draws from the trial's stream, while place_file_event draws nothing and depends
 * on the trial number alone.
 */
#include "many_particle/start_entries.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "analyze_chem/setup.hpp"
#include "analyze_chem/sout_table.hpp"
#include "many_particle/state.hpp"

namespace radsim::mp {

namespace {
// As the three-particle set-up's.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The first reaction of the two species, -1 when there is none.
int32_t reaction_of(const chem::Chemistry& c, int32_t a, int32_t b) {
  // Sorting the two makes the search independent of the argument order; it relies on the chemistry
  // keeping a reaction's reactants with the lower index first.
  const std::array<int32_t, 2> pair{std::min(a, b), std::max(a, b)};
  for (std::size_t r = 0; r < c.reactions.size(); ++r) {
    if (c.reactions[r].reactants == pair) return static_cast<int32_t>(r);
  }
  return -1;
}

// The bytes at path are those the chemistry was read with (an empty digest:
// a chemistry made in code, which keeps none).
void check_digest(const std::string& path, const std::string& digest, const std::string& at) {
  if (digest.empty()) return;
  std::string now;
  if (std::string problem = chem::file_digest(path, now); !problem.empty()) throw std::invalid_argument(at + ": " + problem);
  if (now != digest) {
    throw std::invalid_argument(at + ": " + path + " is not the file the chemistry was read with (its bytes differ: "
                                "digest " + now + ", not " + digest + ")");
  }
}
}  // namespace

StartTables start_tables(const chem::Chemistry& c) {
  StartTables t;
  t.radius.resize(c.start.size());
  t.contact_reaction.assign(c.start.size(), -1);
  t.events.resize(c.start.size());
  std::vector<std::vector<double>> energies;  // of each file's events
  for (std::size_t e = 0; e < c.start.size(); ++e) {
    const chem::StartEntry& st = c.start[e];
    const std::string at = "start entry " + std::to_string(e + 1);
    if (st.placement == chem::Placement::ion_pair) {
      if (st.distance_mode == 2) t.radius[e] = gaussian_radius_table();
      if (st.distance_mode == 3) t.radius[e] = exponential_radius_table();
      if (st.distance_mode == 4) {
        if (std::string problem = read_sout_file(st.table_file, false, t.radius[e]); !problem.empty()) {
          throw std::invalid_argument(at + ": the table of distance mode 4: " + problem);
        }
        // Checked after the table has been read, so an unreadable table is reported as such and
        // not as a digest that differs.
        check_digest(st.table_file, st.file_digest, at + ".table_file");
      }
      // A contact distance of 0 turns the contact check off: the slot stays -1 and the chemistry
      // needs no reaction of the two.
      if (st.contact_distance > 0.0) {
        t.contact_reaction[e] = reaction_of(c, st.ion_pair_species[0], st.ion_pair_species[2]);
        if (t.contact_reaction[e] < 0) {
          throw std::invalid_argument(at + ": an ion pair's contact distance needs a reaction of its electron and H3O+");
        }
      }
    }
    if (st.placement == chem::Placement::file) {
      std::string digest;
      if (std::string problem = chem::read_start_file(st.file, c.species, t.events[e], digest); !problem.empty()) {
        throw std::invalid_argument(at + ": " + problem);
      }
      if (!st.file_digest.empty() && digest != st.file_digest) {
        throw std::invalid_argument(at + ": " + st.file + " is not the file the chemistry was read with (its bytes "
                                    "differ: digest " + digest + ", not " + st.file_digest + ")");
      }
      // place_file_event takes a remainder by the number of events, so a file without events has
      // to stop here.
      if (t.events[e].empty()) throw std::invalid_argument(at + ": " + st.file + " holds no event");
      std::vector<double> energy;
      for (const chem::StartEvent& ev : t.events[e]) {
        // An event's own energy goes first; the entry's energy per event fills in only where the
        // event has none.
        if (ev.energy_eV) energy.push_back(*ev.energy_eV);
        if (!ev.energy_eV && st.energy_per_event_eV) energy.push_back(*st.energy_per_event_eV);
      }
      // A file that gives no energy is left out: its size of 0 would make the period 0 and the
      // remainder below a division by zero.
      if (!energy.empty()) energies.push_back(std::move(energy));
    }
  }
  // A trial's energy is the sum over its files' events: the files' event
  // counts repeat with their least common multiple.
  if (!energies.empty()) {
    std::size_t period = 1;
    // Files of 4 and 6 events give a period of 12; trial 6 (k = 5) then sums the second energy of
    // the first file and the sixth of the other.
    for (const auto& v : energies) period = std::lcm(period, v.size());
    // Bounds the energy table at 2^24 doubles, 128 MiB.
    if (period > (std::size_t{1} << 24)) {
      throw std::invalid_argument("start files whose numbers of events repeat only every " + std::to_string(period) +
                                  " trials: give them events of numbers with a small common multiple");
    }
    t.energy.assign(period, 0.0);
    for (std::size_t k = 0; k < period; ++k) {
      for (const auto& v : energies) t.energy[k] = t.energy[k] + v[k % v.size()];
    }
  }
  return t;
}

// For modes 2, 3 and 4 the table must be the one start_tables made for this entry; in any other
// mode it is not read and the stream does not advance.
double ion_pair_radius(const chem::StartEntry& e, const RadiusTable& table, PhiloxStream& s) {
  // The tables' radii are in nm; a draw that finds no step (mode 3's 0.28 %
  // beyond its table) is 0, the electron at the centre, as in the
  // three-particle model.
  switch (e.distance_mode) {
    case 2: return radius_mode2(table, s) * 1e-9;
    case 3: return radius_mode3(table, s) * 1e-9;
    case 4: return radius_mode4(table, s) * 1e-9;
    default: return e.fixed_radius;
  }
}

StartMeeting place_ion_pair(const chem::Chemistry& c, const StartTables& t, std::size_t e, PhiloxStream& s,
                            Particles& p) {
  const chem::StartEntry& st = c.start[e];
  const double r = ion_pair_radius(st, t.radius[e], s);
  // theta and phi are drawn in separate statements because the order of two draws within one
  // expression would not be fixed.
  const double theta = uniform(s) * kPi;
  const double phi = uniform(s) * kTwoPi;
  const double sin_theta = std::sin(theta);
  const std::array<double, 3>& o = st.centre;
  const std::array<double, 3> electron = {o[0] + (r * sin_theta) * std::cos(phi),
                                          o[1] + (r * sin_theta) * std::sin(phi), o[2] + r * std::cos(theta)};
  StartMeeting meets;
  // H3O+ is at the centre, so the pair's distance is r.
  if (t.contact_reaction[e] >= 0 && r <= st.contact_distance) {
    meets.reaction = t.contact_reaction[e];
    // The electron may be either reactant, depending on the species' indices, so the positions are
    // put in the reaction's order for the product rule. A radius of 0 from a draw that found no
    // step also counts as contact here.
    const bool electron_first = c.reactions[static_cast<std::size_t>(meets.reaction)].reactants[0] == st.ion_pair_species[0];
    meets.a = electron_first ? electron : o;
    meets.b = electron_first ? o : electron;
    // Only the OH survives the contact; adding the other two as well would leave reactants in
    // place beside their products.
    p.add(st.ion_pair_species[1], o[0], o[1], o[2]);
    return meets;
  }
  p.add(st.ion_pair_species[0], electron[0], electron[1], electron[2]);
  p.add(st.ion_pair_species[1], o[0], o[1], o[2]);
  p.add(st.ion_pair_species[2], o[0], o[1], o[2]);
  return meets;
}

void place_file_event(const StartTables& t, std::size_t e, int64_t trial, Particles& p) {
  const std::vector<chem::StartEvent>& events = t.events[e];
  const int64_t n = static_cast<int64_t>(events.size());
  // The second remainder keeps the index in range for a trial below 1, as % takes the sign of its
  // left side: with 3 events, trial 4 takes the first and trial 0 the last.
  const chem::StartEvent& ev = events[static_cast<std::size_t>(((trial - 1) % n + n) % n)];
  for (const chem::StartParticle& q : ev.particles) p.add(q.species, q.position[0], q.position[1], q.position[2]);
}

}  // namespace radsim::mp
