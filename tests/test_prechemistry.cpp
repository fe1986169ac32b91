// The pre-chemical stage of water: every channel conserves hydrogen, oxygen
// and charge exactly; the channels of many sampled events come in their
// ratios; the products lie where their layout puts them; the electron's
// mean distance follows the thermalisation law and the hole's hop its rms;
// sampled spurs have the stated energy law and give the stated yields at
// 1 ps; an events file is read or refused with the line at fault.
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "prechemistry/events_file.hpp"
#include "prechemistry/prechemistry.hpp"
#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::prechem {
namespace {

Composition sum(const std::vector<Placed>& v, std::size_t from = 0) {
  Composition c;
  for (std::size_t i = from; i < v.size(); ++i) c += composition(v[i].species);
  return c;
}

double dist(const Point& a, const Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Every channel as docs/WATER.md states it: ratio, the water and electrons
// it takes, what it makes; and what it makes is exactly what it takes.
TEST(Prechemistry, EveryChannelConservesAtomsAndCharge) {
  struct Row {
    EventKind kind;
    std::string_view name;
    double ratio;
    int water, electrons;
    Composition made;
  };
  const Row rows[] = {
      {EventKind::ionisation, "H3O+ + OH + e-aq", 1.0, 2, 0, {4, 2, 0}},
      {EventKind::a1b1, "OH + H", 0.65, 1, 0, {2, 1, 0}},
      {EventKind::a1b1, "relaxation", 0.35, 0, 0, {0, 0, 0}},
      {EventKind::b1a1, "autoionisation: H3O+ + OH + e-aq", 0.55, 2, 0, {4, 2, 0}},
      {EventKind::b1a1, "H2 + 2 OH", 0.15, 2, 0, {4, 2, 0}},
      {EventKind::b1a1, "relaxation", 0.30, 0, 0, {0, 0, 0}},
      {EventKind::rydberg_diffuse, "autoionisation: H3O+ + OH + e-aq", 0.50, 2, 0, {4, 2, 0}},
      {EventKind::rydberg_diffuse, "relaxation", 0.50, 0, 0, {0, 0, 0}},
      {EventKind::attachment, "H2 + OH- + OH", 1.0, 2, 1, {4, 2, -1}},
  };
  std::size_t seen = 0;
  for (int k = 0; k < kEventKinds; ++k) {
    const EventKind kind = static_cast<EventKind>(k);
    double total = 0.0;
    for (const Channel& c : channels(kind)) {
      SCOPED_TRACE(std::string(event_kind_name(kind)) + ": " + std::string(c.name));
      const Row* row = nullptr;
      for (const Row& r : rows) {
        if (r.kind == kind && r.name == c.name) row = &r;
      }
      ASSERT_NE(row, nullptr) << "a channel the table does not list";
      ++seen;
      EXPECT_EQ(c.ratio, row->ratio);
      EXPECT_EQ(c.water, row->water);
      EXPECT_EQ(c.electrons, row->electrons);
      EXPECT_EQ(c.made(), row->made);
      EXPECT_EQ(c.made(), c.taken());
      total += c.ratio;
    }
    EXPECT_NEAR(total, 1.0, 1e-12) << event_kind_name(kind);
    EXPECT_EQ(event_kind_from_name(event_kind_name(kind)), kind);
  }
  EXPECT_EQ(seen, std::size(rows));
}

// Many events of each kind: each one's products balance its channel's
// water and electrons exactly, lie where the layout puts them and cost
// the stated uniforms; the channels come in their ratios (chi-square).
TEST(Prechemistry, SampledChannelsComeInTheirRatiosAndBalance) {
  const Displacements d;
  const double a = d.molecular_spacing;
  constexpr int kEvents = 20000;
  for (int k = 0; k < kEventKinds; ++k) {
    const EventKind kind = static_cast<EventKind>(k);
    SCOPED_TRACE(std::string(event_kind_name(kind)));
    const std::span<const Channel> cs = channels(kind);
    PhiloxStream g(20240601, static_cast<uint64_t>(k));
    std::vector<int64_t> counts(cs.size(), 0);
    std::vector<Placed> out;
    Event e{kind, {1e-9, -2e-9, 3e-9}, 3.0};
    for (int i = 0; i < kEvents; ++i) {
      out.clear();
      // Every fourth event's electron belongs elsewhere: an ion pair then
      // gives one electron away.
      e.with_electron = i % 4 != 0;
      const uint64_t before = g.draws();
      const int32_t ci = event_species(e, d, g, out);
      ASSERT_GE(ci, 0);
      ASSERT_LT(ci, static_cast<int32_t>(cs.size()));
      const Channel& c = cs[static_cast<std::size_t>(ci)];
      ++counts[static_cast<std::size_t>(ci)];
      ASSERT_EQ(g.draws() - before, static_cast<uint64_t>(1 + layout_draws(c.layout)));
      const bool given_away = c.layout == Layout::ion_pair && !e.with_electron;
      ASSERT_EQ(out.size(), static_cast<std::size_t>(c.n_products - (given_away ? 1 : 0)));
      for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j].species, c.products[j]);
      ASSERT_EQ(sum(out), given_away ? c.taken() + (-1) * kElectron : c.taken());
      ASSERT_EQ(sum(out).hydrogen - 2 * sum(out).oxygen, 0);
      // The layouts' fixed separations.
      switch (c.layout) {
        case Layout::ion_pair: ASSERT_NEAR(dist(out[0].position, out[1].position), a, 1e-12 * a); break;
        case Layout::fragment_pair: ASSERT_NEAR(dist(out[0].position, out[1].position), a, 1e-12 * a); break;
        case Layout::h2_two_oh:
          ASSERT_NEAR(dist(out[0].position, out[1].position), a, 1e-12 * a);
          ASSERT_NEAR(dist(out[1].position, out[2].position), 2 * a, 1e-12 * a);
          break;
        case Layout::attachment:
          ASSERT_NEAR(dist(out[0].position, out[1].position), a, 1e-12 * a);
          ASSERT_NEAR(dist(out[1].position, out[2].position), a, 1e-12 * a);
          ASSERT_NEAR(dist(out[1].position, e.position), 0.5 * a, 1e-12 * a);
          break;
        case Layout::none: break;
      }
    }
    if (cs.size() < 2) continue;
    double chi2 = 0.0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const double expected = kEvents * cs[i].ratio;
      chi2 += (static_cast<double>(counts[i]) - expected) * (static_cast<double>(counts[i]) - expected) / expected;
    }
    const boost::math::chi_squared law(static_cast<double>(cs.size() - 1));
    EXPECT_LT(chi2, boost::math::quantile(boost::math::complement(law, 1e-6))) << "chi-square " << chi2;
  }
}

// The law passes through its two stated points; the electron's mean
// distance from the site is r(E), and the hole (midway between OH and
// H3O+) is displaced with the stated rms, each within 4 standard errors.
TEST(Prechemistry, ElectronDistanceAndHoleHopFollowTheirLaws) {
  const Displacements d;
  const ThermalisationLaw& law = d.thermalisation;
  EXPECT_NEAR(law.mean_distance(0.2), 0.4e-9, 1e-12 * 0.4e-9);
  EXPECT_NEAR(law.mean_distance(7.0), 19e-9, 1e-12 * 19e-9);
  constexpr int kEvents = 20000;
  int trial = 0;
  for (double energy : {0.2, 1.0, 7.0}) {
    SCOPED_TRACE(energy);
    PhiloxStream g(77, static_cast<uint64_t>(trial++));
    const Event e{EventKind::ionisation, {0.0, 0.0, 0.0}, energy};
    double s = 0.0, s2 = 0.0, h = 0.0, h2 = 0.0;
    std::vector<Placed> out;
    for (int i = 0; i < kEvents; ++i) {
      out.clear();
      event_species(e, d, g, out);
      ASSERT_EQ(out[2].species, Species::e_aq);
      const double r = dist(out[2].position, e.position);
      s += r;
      s2 += r * r;
      const Point hole{0.5 * (out[0].position[0] + out[1].position[0]), 0.5 * (out[0].position[1] + out[1].position[1]),
                       0.5 * (out[0].position[2] + out[1].position[2])};
      const double q = dist(hole, e.position) * dist(hole, e.position);
      h += q;
      h2 += q * q;
    }
    const double mean = s / kEvents;
    const double se = std::sqrt((s2 / kEvents - mean * mean) / kEvents);
    EXPECT_LT(std::abs(mean - law.mean_distance(energy)), 4 * se) << mean << " against " << law.mean_distance(energy);
    const double msq = h / kEvents;
    const double se_msq = std::sqrt((h2 / kEvents - msq * msq) / kEvents);
    EXPECT_LT(std::abs(msq - d.hole_hop_rms * d.hole_hop_rms), 4 * se_msq);
  }
}

// The event yields reproduce the initial yields they were derived from,
// OH and H3O+ included (which only the material balance of those yields
// fixes), and sampled spurs: energies on their law with its mean, events
// of each kind at their yields per 100 eV, species at the initial yields,
// every spur neutral with as many hydrogen atoms as twice its oxygens.
TEST(Prechemistry, SpursGiveTheirEnergyLawAndTheInitialYields) {
  const InitialYields y;
  const SpurModel m;
  std::array<double, kSpecies> expected{};  // species per 100 eV from the event yields
  for (int k = 0; k < kEventKinds; ++k) {
    for (const Channel& c : channels(static_cast<EventKind>(k))) {
      for (int32_t j = 0; j < c.n_products; ++j) {
        expected[static_cast<std::size_t>(c.products[static_cast<std::size_t>(j)])] += m.yields[static_cast<std::size_t>(k)] * c.ratio;
      }
    }
  }
  const std::pair<Species, double> initial[] = {{Species::e_aq, y.e_aq}, {Species::OH, y.OH}, {Species::H, y.H},
                                                {Species::H2, y.H2}, {Species::H3O_plus, y.H3O_plus}};
  for (const auto& [s, v] : initial) EXPECT_NEAR(expected[static_cast<std::size_t>(s)], v, 1e-12) << species_name(s);
  EXPECT_EQ(expected[static_cast<std::size_t>(Species::H2O2)], 0.0);
  EXPECT_EQ(expected[static_cast<std::size_t>(Species::OH_minus)], 0.0);

  constexpr int kSpurs = 20000;
  const Displacements d;
  // Per spur, count minus yield x energy / 100 has mean 0 for events and species.
  std::array<double, kEventKinds> ev{}, ev2{};
  std::array<double, kSpecies> sp{}, sp2{};
  double es = 0.0, es2 = 0.0;
  std::vector<Placed> out;
  for (int i = 0; i < kSpurs; ++i) {
    PhiloxStream g(5, static_cast<uint64_t>(i));
    const Spur spur = sample_spur(m, {0.0, 0.0, 0.0}, g);
    ASSERT_EQ(g.draws(), 2 + 6 * spur.events.size());
    ASSERT_GT(spur.energy_eV, m.energy_min_eV);
    ASSERT_LT(spur.energy_eV, m.energy_max_eV);
    ASSERT_GE(spur.events.size(), 1u);
    es += spur.energy_eV;
    es2 += spur.energy_eV * spur.energy_eV;
    std::array<int, kEventKinds> nk{};
    for (const Event& e : spur.events) {
      ++nk[static_cast<std::size_t>(e.kind)];
      ASSERT_GT(e.electron_energy_eV, 0.0);
      ASSERT_LE(e.electron_energy_eV, m.electron_energy_max_eV);
    }
    for (int k = 0; k < kEventKinds; ++k) {
      const double dk = nk[static_cast<std::size_t>(k)] - m.yields[static_cast<std::size_t>(k)] * spur.energy_eV / 100.0;
      ev[static_cast<std::size_t>(k)] += dk;
      ev2[static_cast<std::size_t>(k)] += dk * dk;
    }
    out.clear();
    events_species(spur.events, d, g, out);
    const Composition c = sum(out);
    ASSERT_EQ(c.charge, 0);
    ASSERT_EQ(c.hydrogen, 2 * c.oxygen);
    std::array<int, kSpecies> ns{};
    for (const Placed& p : out) ++ns[static_cast<std::size_t>(p.species)];
    for (int s = 0; s < kSpecies; ++s) {
      const double ds = ns[static_cast<std::size_t>(s)] - expected[static_cast<std::size_t>(s)] * spur.energy_eV / 100.0;
      sp[static_cast<std::size_t>(s)] += ds;
      sp2[static_cast<std::size_t>(s)] += ds * ds;
    }
  }
  const auto z = [&](double s, double s2) {
    const double mean = s / kSpurs;
    const double var = s2 / kSpurs - mean * mean;
    return var > 0 ? mean / std::sqrt(var / kSpurs) : (mean == 0 ? 0.0 : 1e9);
  };
  const double emean = es / kSpurs;
  EXPECT_LT(std::abs(emean - m.mean_energy_eV()) / std::sqrt((es2 / kSpurs - emean * emean) / kSpurs), 4.0)
      << emean << " eV against " << m.mean_energy_eV();
  for (int k = 0; k < kEventKinds; ++k) {
    EXPECT_LT(std::abs(z(ev[static_cast<std::size_t>(k)], ev2[static_cast<std::size_t>(k)])), 4.0)
        << event_kind_name(static_cast<EventKind>(k));
  }
  for (int s = 0; s < kSpecies; ++s) {
    EXPECT_LT(std::abs(z(sp[static_cast<std::size_t>(s)], sp2[static_cast<std::size_t>(s)])), 4.0)
        << species_name(static_cast<Species>(s));
  }
}

TEST(Prechemistry, EventsFileIsReadOrRefusedWithItsLine) {
  const std::string text =
      "# from a track-structure code\n"
      "trial,kind,x_nm,y_nm,z_nm,electron_energy_eV,deposit_eV\n"
      "3,ionisation,1.5,0,-2,4.5,20.1\n"
      "0,A1B1,0,0,0,,8.4\n"
      "3,dissociative-attachment,0,1,0,,0\n"
      "3,ionisation,0,1,0,none,13\n"
      "\n"
      "0,B1A1,2,2,2,1.25,10\n";
  EventsFile f;
  std::string error;
  ASSERT_TRUE(read_events_csv(text, 1.0, f, error)) << error;
  ASSERT_EQ(f.trials.size(), 2u);
  EXPECT_TRUE(f.has_deposits);
  EXPECT_EQ(f.trials[0].trial, 0);
  ASSERT_EQ(f.trials[0].events.size(), 2u);
  EXPECT_EQ(f.trials[0].events[0].kind, EventKind::a1b1);
  EXPECT_EQ(f.trials[0].events[1].kind, EventKind::b1a1);
  EXPECT_EQ(f.trials[0].events[1].electron_energy_eV, 1.25);
  EXPECT_DOUBLE_EQ(f.trials[0].deposit_eV, 18.4);
  EXPECT_EQ(f.trials[1].trial, 3);
  EXPECT_EQ(f.trials[1].events[0].position, (Point{1.5e-9, 0.0, -2e-9}));
  EXPECT_EQ(f.trials[1].events[0].electron_energy_eV, 4.5);
  EXPECT_EQ(f.trials[1].events[1].kind, EventKind::attachment);
  EXPECT_TRUE(f.trials[1].events[0].with_electron);
  EXPECT_FALSE(f.trials[1].events[2].with_electron);
  // The trial whose ionisation's electron attached balances exactly.
  PhiloxStream g(3, 3);
  std::vector<Placed> out;
  events_species(f.trials[1].events, Displacements{}, g, out);
  EXPECT_EQ(sum(out).charge, 0);
  EXPECT_EQ(sum(out).hydrogen, 2 * sum(out).oxygen);
  EXPECT_EQ(out.size(), 3u + 3u + 2u);

  const struct {
    std::string text, words;
  } bad[] = {
      {"trial,kind,x_nm,y_nm\n", "line 1: the header has no column 'z_nm'"},
      {"trial,kind,x_nm,y_nm,z_nm,energy\n", "line 1: unknown column 'energy'"},
      {"trial,kind,x_nm,y_nm,z_nm\n0,A2B2,0,0,0\n", "line 2: unknown event kind 'A2B2'"},
      {"trial,kind,x_nm,y_nm,z_nm\n-1,A1B1,0,0,0\n", "line 2: trial '-1' is not a whole number >= 0"},
      {"trial,kind,x_nm,y_nm,z_nm\n0,A1B1,0,nan,0\n", "line 2: y_nm 'nan' is not a finite number"},
      {"trial,kind,x_nm,y_nm,z_nm,electron_energy_eV\n0,ionisation,0,0,0,0\n",
       "line 2: electron_energy_eV '0' is neither a number above 0 nor none"},
      {"trial,kind,x_nm,y_nm,z_nm\n0,A1B1,0,0\n", "line 2: 4 fields, the header has 5"},
      {"# nothing\n", "no header line"},
  };
  for (const auto& b : bad) {
    EventsFile g;
    std::string err;
    EXPECT_FALSE(read_events_csv(b.text, 1.0, g, err)) << b.text;
    EXPECT_EQ(err.rfind(b.words, 0), 0u) << err;
  }
}

}  // namespace
}  // namespace radsim::prechem
