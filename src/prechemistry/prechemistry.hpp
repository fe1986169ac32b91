// The pre-chemical stage of water radiolysis: energy deposition events
// turned into the species the chemical stage starts from at about 1 ps, and
// a sampler of the isolated spurs of low-LET radiation (gamma rays, fast
// electrons). Every function is pure: its draws come from the caller's
// source of uniforms in (0, 1) (a PhiloxStream, as every per-trial draw of
// the engines; anything with a `uniform(g)` found by argument-dependent
// lookup), in the fixed order each function states, so that a trial's
// start is a function of its stream alone.
//
// Lengths are in metres, energies in eV. docs/WATER.md gives the source of
// every channel, ratio, law and default below.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "model/chemistry.hpp"
#include "prechemistry/channels.hpp"
#include "prechemistry/water_species.hpp"

namespace radsim::prechem {

using Point = std::array<double, 3>;

// The thermalisation distance of a subexcitation electron from its energy:
// the mean distance r(E) = r_low (E / E_low)^p, the power law through the
// two stated points (E_low, r_low) and (E_high, r_high), used for every
// energy above 0.
struct ThermalisationLaw {
  double energy_low_eV = 0.2;
  double distance_low = 0.4e-9;  // m
  double energy_high_eV = 7.0;
  double distance_high = 19e-9;  // m

  double exponent() const {
    return std::log(distance_high / distance_low) / std::log(energy_high_eV / energy_low_eV);
  }
  // The mean distance (m) at energy_eV > 0.
  double mean_distance(double energy_eV) const {
    return distance_low * std::exp(exponent() * std::log(energy_eV / energy_low_eV));
  }
};

// How far the products of an event are put from its site.
struct Displacements {
  // The hole's hops before its proton goes to a neighbour: a Gaussian
  // displacement of this root mean square distance (all three coordinates).
  double hole_hop_rms = 2.0e-9;
  // The distance of neighbouring molecules in liquid water, the cube root
  // of the volume per molecule (18.015 g/mol at 0.997 g/cm3): the separation
  // of the fragments of one or two neighbouring molecules.
  double molecular_spacing = 0.31e-9;
  // The electron's displacement from the site: a Gaussian whose mean
  // distance is the law's r(E).
  ThermalisationLaw thermalisation;
};

// One energy deposition event.
struct Event {
  EventKind kind = EventKind::ionisation;
  Point position{};  // m: the site
  // The energy (eV, > 0) of the electron an ionisation or an autoionisation
  // sets free; the other channels ignore it.
  double electron_energy_eV = 1.0;
  // false: that electron is not this event's to place (a track-structure
  // code followed it to an event of its own, a dissociative attachment):
  // the ion pair leaves H3O+ and OH only, and the event gives one electron
  // away (its products have the charge +1). The draws are the same.
  bool with_electron = true;
};

// A species of the chemical stage at its starting position.
struct Placed {
  Species species = Species::e_aq;
  Point position{};  // m
  bool operator==(const Placed&) const = default;
};

// Uniforms each layout draws after the channel's (which every event draws).
constexpr int layout_draws(Layout l) {
  switch (l) {
    case Layout::none: return 0;
    case Layout::ion_pair: return 4 + 2 + 4;  // the hop, the proton's axis, the electron
    case Layout::fragment_pair:
    case Layout::h2_two_oh:
    case Layout::attachment: return 2;  // the axis
  }
  return 0;
}

// The channel of `kind` that the uniform u in (0, 1) selects: the first
// whose cumulative ratio exceeds u, else the last.
inline int32_t channel_index(EventKind kind, double u) {
  const std::span<const Channel> c = channels(kind);
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    sum += c[i].ratio;
    if (u < sum) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(c.size()) - 1;
}

namespace detail {

// Three independent standard normal deviates from four uniforms
// (Box-Muller twice; the fourth deviate is not used).
template <class G>
Point normal3(G& g) {
  const double u1 = uniform(g);
  const double u2 = uniform(g);
  const double u3 = uniform(g);
  const double u4 = uniform(g);
  const double r1 = std::sqrt(-2.0 * std::log(u1));
  const double r2 = std::sqrt(-2.0 * std::log(u3));
  const double t1 = 2.0 * std::numbers::pi * u2;
  const double t2 = 2.0 * std::numbers::pi * u4;
  return {r1 * std::cos(t1), r1 * std::sin(t1), r2 * std::cos(t2)};
}

// A direction uniform on the sphere from two uniforms.
template <class G>
Point direction(G& g) {
  const double c = 2.0 * uniform(g) - 1.0;
  const double phi = 2.0 * std::numbers::pi * uniform(g);
  const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
  return {s * std::cos(phi), s * std::sin(phi), c};
}

inline Point along(const Point& p, double t, const Point& u) {
  return {p[0] + t * u[0], p[1] + t * u[1], p[2] + t * u[2]};
}

}  // namespace detail

// The species event e leaves, appended to `out`; returns the index of its
// channel in channels(e.kind). Draws: one uniform for the channel, then
// layout_draws(channel's layout) in this order: for an ion pair four for
// the hole's hop, two for the axis of the proton transfer, four for the
// electron's displacement; for the other layouts two for their axis.
template <class G>
int32_t event_species(const Event& e, const Displacements& d, G& g, std::vector<Placed>& out) {
  const int32_t ci = channel_index(e.kind, uniform(g));
  const Channel& c = channels(e.kind)[static_cast<std::size_t>(ci)];
  const double a = d.molecular_spacing;
  const Point& s = e.position;
  switch (c.layout) {
    case Layout::none: break;
    case Layout::ion_pair: {
      const Point z = detail::normal3(g);
      const double sh = d.hole_hop_rms / std::sqrt(3.0);
      const Point hole{s[0] + sh * z[0], s[1] + sh * z[1], s[2] + sh * z[2]};
      const Point u = detail::direction(g);
      const Point w = detail::normal3(g);
      // Mean distance 2 sigma sqrt(2/pi) of a three-dimensional Gaussian.
      const double se = d.thermalisation.mean_distance(e.electron_energy_eV) * std::sqrt(std::numbers::pi / 8.0);
      out.push_back({Species::H3O_plus, detail::along(hole, 0.5 * a, u)});
      out.push_back({Species::OH, detail::along(hole, -0.5 * a, u)});
      if (e.with_electron) out.push_back({Species::e_aq, {s[0] + se * w[0], s[1] + se * w[1], s[2] + se * w[2]}});
      break;
    }
    case Layout::fragment_pair: {
      const Point u = detail::direction(g);
      out.push_back({Species::OH, detail::along(s, -0.5 * a, u)});
      out.push_back({Species::H, detail::along(s, 0.5 * a, u)});
      break;
    }
    case Layout::h2_two_oh: {
      const Point u = detail::direction(g);
      out.push_back({Species::H2, s});
      out.push_back({Species::OH, detail::along(s, -a, u)});
      out.push_back({Species::OH, detail::along(s, a, u)});
      break;
    }
    case Layout::attachment: {
      const Point u = detail::direction(g);
      out.push_back({Species::OH, detail::along(s, -0.5 * a, u)});
      out.push_back({Species::H2, detail::along(s, 0.5 * a, u)});
      out.push_back({Species::OH_minus, detail::along(s, 1.5 * a, u)});
      break;
    }
  }
  return ci;
}

// Yields (molecules per 100 eV) of the species at about 1 ps.
struct InitialYields {
  double e_aq = 4.78;
  double OH = 5.7;
  double H = 0.62;
  double H2 = 0.15;
  double H3O_plus = 4.78;
};

// The yields of ionisations, A1B1 and B1A1 events (per 100 eV) whose
// channels give the initial yields y of e-aq, H and H2 (the others follow
// from the material balance): H from A1B1's OH + H, H2 from B1A1's H2 + 2 OH,
// e-aq from the ionisations and B1A1's autoionisation. Rydberg and
// attachment events get none.
std::array<double, kEventKinds> event_yields(const InitialYields& y);

// The isolated spurs of low-LET radiation.
struct SpurModel {
  // The spur's energy E (eV) with density proportional to 1/E^2 on
  // [energy_min, energy_max].
  double energy_min_eV = 21.4;
  double energy_max_eV = 100.0;
  // Events per 100 eV of each kind (EventKind order); a spur of energy E
  // has E/100 times their sum events, rounded down or up at random so that
  // the mean is exact, each of a kind drawn in proportion to its yield.
  std::array<double, kEventKinds> yields = event_yields(InitialYields{});
  // The sites are Gaussian about the spur's centre with the density
  // exp(-r^2 / site_radius^2) (each coordinate's deviation site_radius/sqrt 2).
  double site_radius = 0.75e-9;
  // The electron of an ionisation or autoionisation has an energy uniform
  // on (0, electron_energy_max].
  double electron_energy_max_eV = 7.4;

  // The mean of the spur's energy, E_min E_max ln(E_max/E_min) / (E_max - E_min).
  double mean_energy_eV() const {
    return energy_min_eV * energy_max_eV * std::log(energy_max_eV / energy_min_eV) / (energy_max_eV - energy_min_eV);
  }
  double total_yield() const {
    double t = 0.0;
    for (double y : yields) t += y;
    return t;
  }
};

struct Spur {
  double energy_eV = 0.0;  // deposited, for G-values
  std::vector<Event> events;
};

// One spur about `centre`. Draws: one uniform for the energy, one for the
// rounding of the number of events, then for each event one for its kind,
// four for its site and one for its electron's energy.
template <class G>
Spur sample_spur(const SpurModel& m, const Point& centre, G& g) {
  Spur spur;
  const double inv_lo = 1.0 / m.energy_min_eV;
  const double inv_hi = 1.0 / m.energy_max_eV;
  spur.energy_eV = 1.0 / (inv_lo - uniform(g) * (inv_lo - inv_hi));
  const double total = m.total_yield();
  const double mean_events = spur.energy_eV * total / 100.0;
  const double whole = std::floor(mean_events);
  const int64_t n = static_cast<int64_t>(whole) + (uniform(g) < mean_events - whole ? 1 : 0);
  const double ss = m.site_radius / std::sqrt(2.0);
  spur.events.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    Event e;
    const double uk = uniform(g) * total;
    double sum = 0.0;
    int k = kEventKinds - 1;
    for (int j = 0; j < kEventKinds; ++j) {
      sum += m.yields[static_cast<std::size_t>(j)];
      if (m.yields[static_cast<std::size_t>(j)] > 0.0 && uk < sum) {
        k = j;
        break;
      }
    }
    // Rounding can leave uk at the sum: the last kind with a yield.
    if (m.yields[static_cast<std::size_t>(k)] <= 0.0) {
      for (int j = kEventKinds - 1; j >= 0; --j) {
        if (m.yields[static_cast<std::size_t>(j)] > 0.0) {
          k = j;
          break;
        }
      }
    }
    e.kind = static_cast<EventKind>(k);
    const Point z = detail::normal3(g);
    e.position = {centre[0] + ss * z[0], centre[1] + ss * z[1], centre[2] + ss * z[2]};
    e.electron_energy_eV = uniform(g) * m.electron_energy_max_eV;
    spur.events.push_back(e);
  }
  return spur;
}

// The species of every event, in order (event_species of each), appended
// to `out`.
template <class G>
void events_species(std::span<const Event> events, const Displacements& d, G& g, std::vector<Placed>& out) {
  for (const Event& e : events) event_species(e, d, g, out);
}

// The index in chem.species of each water species (Species order), -1
// where the chemistry has no species of that name.
std::array<int32_t, kSpecies> species_indices(const chem::Chemistry& chem);

}  // namespace radsim::prechem
