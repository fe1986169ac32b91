#include "many_particle/tables.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "many_particle/start_events.hpp"
#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim::mp {

namespace {

void check_species(const chem::Chemistry& c, int32_t s, const std::string& where) {
  if (s < 0 || s >= static_cast<int32_t>(c.species.size())) {
    throw std::invalid_argument(where + ": species index " + std::to_string(s) + " is none of the chemistry's");
  }
}

double entry_or(const std::vector<double>& v, std::size_t i, double otherwise) {
  return i < v.size() ? v[i] : otherwise;
}

}  // namespace

Tables make_tables(const chem::Chemistry& c) {
  Tables t;
  t.chem = c;
  t.nspecies = static_cast<int32_t>(c.species.size());
  t.ntargets = static_cast<int32_t>(c.targets.size());
  t.ntimes = static_cast<int32_t>(c.report_times.size());
  t.npair = static_cast<int32_t>(c.reactions.size());
  t.nfirst = static_cast<int32_t>(c.first_order.size());
  if (t.nspecies == 0) throw std::invalid_argument("a chemistry without species");
  if (t.ntimes == 0) throw std::invalid_argument("a chemistry without report times");
  t.events = make_event_starts(c);
  const std::size_t ns = static_cast<std::size_t>(t.nspecies);
  for (const chem::Species& s : c.species) {
    t.diffusion.push_back(s.diffusion);
    t.charge.push_back(s.charge);
    t.charged.push_back(s.charge != 0 ? 1 : 0);
    t.any_charged = t.any_charged || s.charge != 0;
  }
  for (std::size_t a = 0; a < ns; ++a) {
    for (std::size_t b = 0; b < ns; ++b) {
      if (t.charge[a] == 0 || t.charge[b] == 0) continue;
      t.max_charged_diffusion = std::max(t.max_charged_diffusion, t.diffusion[a] + t.diffusion[b]);
      t.max_charge_product = std::max(t.max_charge_product, std::fabs(static_cast<double>(t.charge[a] * t.charge[b])));
    }
  }
  t.channels.assign(ns * ns, {});
  t.reactive.assign(ns, 0);
  for (std::size_t r = 0; r < c.reactions.size(); ++r) {
    const chem::PairReaction& pr = c.reactions[r];
    const int32_t a = pr.reactants[0], b = pr.reactants[1];
    check_species(c, a, "reaction " + std::to_string(r + 1));
    check_species(c, b, "reaction " + std::to_string(r + 1));
    for (int32_t p : pr.products) check_species(c, p, "reaction " + std::to_string(r + 1));
    const Channel ch{static_cast<int32_t>(r), pr.radius, pr.probability, pr.radius + pr.release_margin};
    t.channels[static_cast<std::size_t>(a) * ns + static_cast<std::size_t>(b)].push_back(ch);
    if (a != b) t.channels[static_cast<std::size_t>(b) * ns + static_cast<std::size_t>(a)].push_back(ch);
    t.reactive[static_cast<std::size_t>(a)] = t.reactive[static_cast<std::size_t>(b)] = 1;
    t.max_radius = std::max(t.max_radius, pr.radius);
    t.max_release_at = std::max(t.max_release_at, ch.release_at);
    t.max_rel_diffusion = std::max(t.max_rel_diffusion, t.diffusion[static_cast<std::size_t>(a)] +
                                                            t.diffusion[static_cast<std::size_t>(b)]);
  }
  t.decays.assign(ns, {});
  for (std::size_t f = 0; f < c.first_order.size(); ++f) {
    const chem::FirstOrder& fo = c.first_order[f];
    check_species(c, fo.species, "first-order reaction " + std::to_string(f + 1));
    for (int32_t p : fo.products) check_species(c, p, "first-order reaction " + std::to_string(f + 1));
    if (fo.region == chem::Region::inside_target && (fo.target < 0 || fo.target >= t.ntargets)) {
      throw std::invalid_argument("first-order reaction " + std::to_string(f + 1) + ": no such target");
    }
    if (fo.rate > 0.0) {
      t.decays[static_cast<std::size_t>(fo.species)].push_back(
          Decay{fo.rate, fo.products, fo.region, fo.target, t.npair + static_cast<int32_t>(f)});
    }
  }
  const std::size_t nt = static_cast<std::size_t>(t.ntargets);
  t.slowing.assign(ns * nt, 1.0);
  t.sensitive.assign(ns * nt, 0);
  for (std::size_t g = 0; g < nt; ++g) {
    const chem::Target& tg = c.targets[g];
    for (std::size_t s = 0; s < ns; ++s) {
      const double slow = entry_or(tg.slowing, s, 1.0);
      const double rate = entry_or(tg.rate, s, 0.0);
      t.slowing[s * nt + g] = slow;
      if (slow != 1.0 || rate > 0.0) t.sensitive[s * nt + g] = 1;
      if (rate > 0.0) {
        const std::vector<int32_t> products = s < tg.products.size() ? tg.products[s] : std::vector<int32_t>{};
        for (int32_t p : products) check_species(c, p, "target " + tg.name);
        t.decays[s].push_back(Decay{rate, products, chem::Region::inside_target, static_cast<int32_t>(g), -1});
      }
    }
  }
  for (const chem::FirstOrder& fo : c.first_order) {
    if (fo.rate <= 0.0) continue;
    const std::size_t s = static_cast<std::size_t>(fo.species);
    for (std::size_t g = 0; g < nt; ++g) {
      if (fo.region == chem::Region::outside_targets ||
          (fo.region == chem::Region::inside_target && fo.target == static_cast<int32_t>(g))) {
        t.sensitive[s * nt + g] = 1;
      }
    }
  }
  for (uint8_t v : t.sensitive) t.any_sensitive = t.any_sensitive || v != 0;
  const double eps = c.stepping.contact_probability;
  if (!(eps > 0.0 && eps < 1.0)) throw std::invalid_argument("stepping.contact_probability outside (0, 1)");
  t.y_contact = dierfc(eps);
  const double kappa = c.stepping.coulomb_energy_kT;
  if (!(kappa >= 0.0 && std::isfinite(kappa))) {
    throw std::invalid_argument("stepping.coulomb_energy_kT not a finite number of at least 0");
  }
  for (std::size_t e = 0; e < c.start.size(); ++e) {
    if (c.start[e].placement != chem::Placement::ion_pair) continue;
    for (int32_t s : c.start[e].ion_pair_species) check_species(c, s, "start entry " + std::to_string(e + 1));
  }
  t.start = start_tables(c);
  // Each trial's own energy, from its events or its start files' events:
  // the last tally, the G-values the ratio of the sums.
  t.start_energy = (t.events && t.events->energy) || !t.start.energy.empty();
  return t;
}

std::vector<std::string> reaction_names(const chem::Chemistry& c) {
  const auto joined = [&](const std::vector<int32_t>& s) {
    if (s.empty()) return std::string("nothing");
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i > 0) out += " + ";
      out += c.species[static_cast<std::size_t>(s[i])].name;
    }
    return out;
  };
  std::vector<std::string> names;
  for (const chem::PairReaction& r : c.reactions) {
    names.push_back(joined({r.reactants[0], r.reactants[1]}) + " -> " + joined(r.products));
  }
  for (const chem::FirstOrder& f : c.first_order) names.push_back(joined({f.species}) + " -> " + joined(f.products));
  const std::vector<std::string> bases = names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    int32_t same = 1;
    for (std::size_t j = 0; j < i; ++j) same += bases[j] == bases[i] ? 1 : 0;
    if (same > 1) names[i] += " (" + std::to_string(same) + ")";
  }
  return names;
}

}  // namespace radsim::mp
