/*
 * Turns start entries of events into particles of the chemical stage and reports the energy each
 * trial's events deposited. make_event_starts does the run's work once: it copies the model's
 * settings, checks the yields and species, and reads the deposit files into trials per entry. For
 * each trial place_events samples a spur or picks a file's trial, has events_species turn the
 * events into placed species, and adds them under the chemistry's indices.
 */
#include "many_particle/start_events.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "model/chemistry_events.hpp"

namespace radsim::mp {

std::shared_ptr<const EventStarts> make_event_starts(const chem::Chemistry& c) {
  if (!c.has_events()) return nullptr;
  auto ev = std::make_shared<EventStarts>();
  const chem::Prechemistry& pc = c.prechemistry;
  prechem::InitialYields y;
  y.e_aq = pc.initial_yields[0];
  y.OH = pc.initial_yields[1];
  y.H = pc.initial_yields[2];
  y.H2 = pc.initial_yields[3];
  y.H3O_plus = pc.initial_yields[4];
  ev->spur.yields = prechem::event_yields(y);
  for (std::size_t k = 0; k < ev->spur.yields.size(); ++k) {
    // Written as a negated >= so that a NaN yield is refused along with a negative one.
    if (!(ev->spur.yields[k] >= 0.0)) {
      throw std::invalid_argument(
          "chemistry.prechemistry.initial_yields_per_100eV: no events give these yields (the " +
          std::string(chem::kEventKindNames[k]) + " events would have the yield " + std::to_string(ev->spur.yields[k]) +
          " per 100 eV; e_aq must be at least the B1A1 autoionisation's share, 0.55 / 0.15 times H2)");
    }
  }
  ev->spur.energy_min_eV = pc.spur_energy_min_eV;
  ev->spur.energy_max_eV = pc.spur_energy_max_eV;
  ev->spur.site_radius = pc.spur_site_radius;
  ev->spur.electron_energy_max_eV = pc.electron_energy_max_eV;
  ev->displacements.hole_hop_rms = pc.hole_hop_rms;
  ev->displacements.molecular_spacing = pc.molecular_spacing;
  ev->displacements.thermalisation = {pc.thermalisation_low[0], pc.thermalisation_low[1], pc.thermalisation_high[0],
                                      pc.thermalisation_high[1]};
  ev->species = prechem::species_indices(c);
  // Sized for all start entries, so place_events can index it by entry number directly.
  ev->files.resize(c.start.size());
  bool giving = false;
  for (std::size_t e = 0; e < c.start.size(); ++e) {
    const chem::StartEntry& st = c.start[e];
    if (st.placement != chem::Placement::events) continue;
    // Checked before the source is looked at, so spurs and files are both covered; add_placed uses
    // the indices without a check of its own.
    for (const std::string_view name : chem::kEventProductNames) {
      if (c.species_index(std::string(name)) < 0) {
        throw std::invalid_argument("start entry " + std::to_string(e + 1) + ": the chemistry has no species " +
                                    std::string(name) + ", which the events make");
      }
    }
    if (st.events_from == chem::EventSource::spur) {
      giving = true;
      continue;
    }
    chem::DepositFile f;
    std::string digest;
    if (std::string problem = chem::read_deposit_file(st.file, st.electron_energy_eV, f, digest); !problem.empty()) {
      throw std::invalid_argument("start entry " + std::to_string(e + 1) + ": " + problem);
    }
    if (digest != st.file_digest) {
      throw std::invalid_argument("start entry " + std::to_string(e + 1) + ": " + st.file +
                                  " is not the file the chemistry was read with (its bytes differ)");
    }
    // One spur or one file with deposits sets this for the whole run; a later file without
    // deposits does not clear it.
    giving = giving || f.has_deposits;
    for (const chem::DepositTrial& t : f.trials) ev->files[e].push_back(prechem::event_trial(t));
  }
  ev->energy = giving;
  return ev;
}

// Runs the full preparation, file reads included, and discards the result. Only
// std::invalid_argument becomes text; any other exception passes through to the caller.
std::string event_start_problem(const chem::Chemistry& c) {
  try {
    make_event_starts(c);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

// 12.3456 eV becomes 12346 meV; halves round away from zero.
int64_t energy_meV(double eV) { return std::llround(eV * 1000.0); }

namespace {

void add_placed(const EventStarts& ev, const std::vector<prechem::Placed>& placed, Particles& p) {
  for (const prechem::Placed& q : placed) {
    const int32_t s = ev.species[static_cast<std::size_t>(q.species)];
    p.add(s, q.position[0], q.position[1], q.position[2]);
  }
}

}  // namespace

int64_t place_events(const chem::Chemistry& c, std::size_t entry, const EventStarts& ev, int64_t trial,
                     PhiloxStream& s, Particles& p) {
  const chem::StartEntry& st = c.start[entry];
  std::vector<prechem::Placed> placed;
  if (st.events_from == chem::EventSource::spur) {
    const prechem::Spur spur = prechem::sample_spur(ev.spur, st.centre, s);
    prechem::events_species(spur.events, ev.displacements, s, placed);
    add_placed(ev, placed, p);
    return energy_meV(spur.energy_eV);
  }
  const std::vector<prechem::EventTrial>& trials = ev.files[entry];
  const int64_t n = static_cast<int64_t>(trials.size());
  // With 3 trials in the file, trial 5 gives k = 1, the second. The added n keeps the index from
  // going negative for a trial below 1.
  const std::size_t k = static_cast<std::size_t>(((trial - 1) % n + n) % n);
  const prechem::EventTrial& t = trials[k];
  // A file trial that comes round again repeats its events and energy, but this call draws from
  // the current trial's stream, so the species placed can differ.
  prechem::events_species(t.events, ev.displacements, s, placed);
  add_placed(ev, placed, p);
  return energy_meV(t.deposit_eV);
}

}  // namespace radsim::mp
