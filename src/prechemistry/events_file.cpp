#include "prechemistry/events_file.hpp"

#include "model/chemistry_events.hpp"

namespace radsim::prechem {

bool read_events_csv(std::string_view text, double default_electron_energy_eV, EventsFile& out, std::string& error) {
  out = EventsFile{};
  chem::DepositFile f;
  if (!chem::read_deposit_events(text, default_electron_energy_eV, f, error)) return false;
  out.has_deposits = f.has_deposits;
  for (const chem::DepositTrial& t : f.trials) out.trials.push_back(event_trial(t));
  return true;
}

Event event_of(const chem::DepositEvent& d) {
  Event e;
  e.kind = static_cast<EventKind>(d.kind);
  e.position = d.position;
  e.electron_energy_eV = d.electron_energy_eV;
  e.with_electron = d.with_electron;
  return e;
}

EventTrial event_trial(const chem::DepositTrial& t) {
  EventTrial out;
  out.trial = t.trial;
  out.deposit_eV = t.deposit_eV;
  out.events.reserve(t.events.size());
  for (const chem::DepositEvent& d : t.events) out.events.push_back(event_of(d));
  return out;
}

}  // namespace radsim::prechem
