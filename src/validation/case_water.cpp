// water: the shipped chemistry of water radiolysis (chemistry/water.toml,
// docs/WATER.md) in its low-LET default, one sampled spur a trial from
// 1 ps to 1 us, against the yields pulse radiolysis and scavenger studies
// measure; and, as a check of the engine on this chemistry, one isolated
// ion pair of its e_aq, OH and H3O+ against the three-particle engine.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "many_particle/g_values.hpp"
#include "many_particle/observables.hpp"
#include "model/chemistry_file.hpp"
#include "model/chemistry_json.hpp"
#include "model/shipped_chemistry.hpp"
#include "validation/cases.hpp"
#include "validation/statistics.hpp"

namespace radsim::validation {

using namespace case_detail;

namespace {

constexpr double kPs = 1e-12;

// A measured yield the default is compared with.
struct Measured {
  const char* quantity;  // the row's quantity
  const char* species;   // the chemistry's name of it
  double time_ps;
  double value;          // molecules per 100 eV
  double uncertainty;    // stated, or 0 (none stated)
  const char* source;
  bool fitted;           // a parameter of the spur was chosen to match it
};

// docs/WATER.md, "Measured yields for the validation", gives each source.
constexpr const char* kElOmar = "El Omar et al., J. Phys. Chem. A 2011, picosecond pulse–probe";
constexpr const char* kElliot = "escape yield, γ and fast electrons, pH 7: Elliot, AECL-11073 (1994)";
const Measured kMeasured[] = {
    {"G(OH)", "OH", 10, 4.63, 0.12, kElOmar, true},
    {"G(e_aq)", "e_aq", 20, 4.05, 0, kElOmar, false},
    {"G(e_aq)", "e_aq", 1e6, 2.66, 0, kElliot, false},
    {"G(OH)", "OH", 1e6, 2.67, 0, kElliot, false},
    {"G(H)", "H", 1e6, 0.55, 0, kElliot, false},
    {"G(H2)", "H2", 1e6, 0.45, 0, kElliot, false},
    {"G(H2O2)", "H2O2", 1e6, 0.72, 0, kElliot, false},
    {"G(H3O+)", "H3O_plus", 1e6, 2.76, 0, kElliot, false},
};
constexpr double kTarget = 0.10;  // within 10 %, or the stated uncertainty where larger

std::size_t row_of(const std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  throw std::logic_error("validate: water: no row " + name);
}

std::size_t column_of(const std::vector<double>& times_ps, double t) {
  for (std::size_t k = 0; k < times_ps.size(); ++k) {
    if (times_ps[k] == t) return k;
  }
  throw std::logic_error("validate: water: no report time " + std::to_string(t) + " ps");
}

void set(Model& m, const std::string& key, const std::string& value) {
  if (std::string e = set_chemistry_key(m, key, KeyValue{KeyValue::Text{value}}); !e.empty()) {
    throw std::logic_error("validate: water: " + e);
  }
}

int32_t reaction_of(const chem::Chemistry& c, const std::string& a, const std::string& b) {
  const int32_t ia = c.species_index(a), ib = c.species_index(b);
  for (std::size_t r = 0; r < c.reactions.size(); ++r) {
    if (c.reactions[r].reactants == std::array<int32_t, 2>{std::min(ia, ib), std::max(ia, ib)}) {
      return static_cast<int32_t>(r);
    }
  }
  throw std::logic_error("validate: water: no reaction " + a + " + " + b);
}

// The same chemistry on one ion pair: OH and H3O+ at the origin, e_aq at
// r0 on the x axis, its pair reactions as they are but without products
// (the three-particle model follows none), nothing of the solution (no
// first-order reaction), reported at times_ps.
Model pair_model(const Model& water, double r0_nm, const std::vector<double>& times_ps, int64_t trials) {
  Model m = water;
  const chem::Chemistry& c = *m.chemistry;
  for (const chem::Solute& s : c.solutes) set(m, "chemistry.solutes." + s.name + ".concentration_M", "0");
  for (std::size_t i = 0; i < m.chemistry->first_order.size(); ++i) {
    if (m.chemistry->first_order[i].solute < 0) set(m, "chemistry.first_order[" + std::to_string(i + 1) + "].rate_per_s", "0");
  }
  for (const char* partner : {"OH", "H3O_plus"}) {
    set(m, "chemistry.reactions[" + std::to_string(reaction_of(*m.chemistry, "e_aq", partner) + 1) + "].products", "[]");
  }
  std::string times = "[";
  for (std::size_t k = 0; k < times_ps.size(); ++k) times += (k > 0 ? ", " : "") + exact_text(times_ps[k]);
  set(m, "output.report_times_ps", times + "]");
  set(m, "run.end_time_s", exact_text(times_ps.back() * kPs));
  nlohmann::ordered_json form = chemistry_json(m);
  form["chemistry"].erase("prechemistry");
  nlohmann::ordered_json start = nlohmann::ordered_json::array();
  start.push_back({{"species", "OH"}, {"count", 1}, {"position_nm", {0, 0, 0}}});
  start.push_back({{"species", "H3O_plus"}, {"count", 1}, {"position_nm", {0, 0, 0}}});
  start.push_back({{"species", "e_aq"}, {"count", 1}, {"position_nm", {r0_nm, 0, 0}}});
  form["chemistry"]["start"] = start;
  form["run"]["trials"] = trials;
  Model out;
  if (std::string e = chemistry_from_json(form, out); !e.empty()) throw std::logic_error("validate: water: " + e);
  return out;
}

// The three-particle engine on the same pair: its species' coefficients
// and its two reactions' radii, probabilities and margins those the
// chemistry derived, contact along the path, the target far away and off,
// no scavenging, the permittivity of water in time.
CaseRun three_particle_run(const chem::Chemistry& c, double r0_nm, int32_t moves, int64_t trials) {
  auto s = all_off(r0_nm);
  const auto d = [&](const char* name) { return exact_text(c.species[static_cast<std::size_t>(c.species_index(name))].diffusion); };
  s.push_back({"species.electron.diffusion_m2_per_s", d("e_aq")});
  s.push_back({"species.oh.diffusion_m2_per_s", d("OH")});
  s.push_back({"species.h3o.diffusion_m2_per_s", d("H3O_plus")});
  for (const auto& [key, partner] : {std::pair<const char*, const char*>{"electron_oh", "OH"}, {"electron_h3o", "H3O_plus"}}) {
    const chem::PairReaction& r = c.reactions[static_cast<std::size_t>(reaction_of(c, "e_aq", partner))];
    const std::string k = std::string("reactions.") + key;
    s.push_back({k + ".radius_nm", exact_text(nm_of_metres(r.radius))});
    s.push_back({k + ".probability", exact_text(r.probability)});
    s.push_back({k + ".release_margin_nm", exact_text(nm_of_metres(r.release_margin))});
  }
  s.push_back({"reactions.contact", "path"});
  s.push_back({"medium.permittivity", "time-dependent"});
  s.push_back({"start.site_offset_nm", "1000"});
  s.push_back({"start.contact_distance_nm", "0"});
  s.push_back({"output.distance_files", "false"});
  return pair_run("three-particle", s, 0.1 * kPs, moves, 10, trials, 92);
}

Series g_curve(const mp::EnergyGValues& g, std::size_t row, const std::string& style) {
  Series s{"G(" + g.row_names()[row] + ")", {}, {}, {}, false, style};
  for (std::size_t k = 0; k < g.columns(); ++k) {
    s.x.push_back(g.times_ps()[k]);
    s.y.push_back(g.mean(row, k));
    s.se.push_back(g.standard_error(row, k));
  }
  return s;
}

}  // namespace

CaseResult water_case(const CaseContext& ctx) {
  if (!ctx.run_model) throw std::logic_error("validate: water runs a chemistry, and no runner of one is given");
  Model water;
  if (std::string e = read_shipped_chemistry("water", water); !e.empty()) throw std::logic_error("validate: " + e);
  const int64_t spurs = trials_for(ctx, 20000, 2000);
  water.run.trials = static_cast<int32_t>(spurs);
  CaseResult c = case_result(
      "water",
      "the shipped chemistry of water (chemistry/water.toml), one sampled low-LET spur a trial from 1 ps to 1 µs, "
      "its G-values against measured yields (each row's source in its note; MISS: beyond the target of 10 % or the "
      "stated uncertainty); one ion pair of its e_aq, OH and H3O+ (e_aq at 1.5 nm) against the three-particle engine",
      spurs);

  // The default against measurement.
  const Observables obs = ctx.run_model(c.name, "spurs", water, 90);
  const auto& g = obs.get<mp::EnergyGValues>("g_values");
  const std::vector<std::string>& names = g.row_names();
  for (const Measured& m : kMeasured) {
    const std::size_t r = row_of(names, m.species), k = column_of(g.times_ps(), m.time_ps);
    std::string note = std::string(m.source) + (m.uncertainty > 0 ? "; ± " + exact_text(m.uncertainty) : "; no uncertainty stated");
    note += m.fitted ? "; FITTED: chemistry.prechemistry.hole_hop_rms_nm was chosen to match it" : "; a prediction";
    c.rows.push_back(measured_row(m.quantity, m.time_ps, m.time_ps - 1.0, m.value,
                                  std::max(kTarget * m.value, m.uncertainty), g.mean(r, k), g.standard_error(r, k),
                                  note));
  }
  // The decay of e_aq: 1 us over 20 ps, measured as the ratio of the two
  // rows above; the errors of the two G combined as if independent.
  const std::size_t e = row_of(names, "e_aq");
  const std::size_t k20 = column_of(g.times_ps(), 20), k1us = column_of(g.times_ps(), 1e6), k1 = column_of(g.times_ps(), 1);
  const auto ratio = [&](std::size_t a, std::size_t b, double& se) {
    const double q = g.mean(e, a) / g.mean(e, b);
    const double ra = g.standard_error(e, a) / g.mean(e, a), rb = g.standard_error(e, b) / g.mean(e, b);
    se = q * std::sqrt(ra * ra + rb * rb);
    return q;
  };
  double se = 0.0;
  const double measured_ratio = 2.66 / 4.05;
  const double q20 = ratio(k1us, k20, se);
  c.rows.push_back(measured_row("G(e_aq, 1 µs) / G(e_aq, 20 ps)", 1e6, 1e6 - 1.0, measured_ratio, kTarget * measured_ratio,
                                q20, se, "2.66 / 4.05, the rows above (Elliot; El Omar et al.); a prediction"));
  const double q1 = ratio(k1us, k1, se);
  c.rows.push_back(z_row("G(e_aq, 1 µs) / G(e_aq, 1 ps)", 1e6, 1e6 - 1.0, std::nan(""), q1, se, Check::shown,
                         "the model's earliest time, the pre-chemical stage's G(e_aq) at 1 ps (4.78 by construction); "
                         "no measurement"));

  // One ion pair against the three-particle engine: the fractions of pairs
  // whose e_aq reacted with OH and with H3O+, and of e_aq left.
  constexpr double kR0Nm = 1.5;
  const int64_t pairs = trials_for(ctx, 20000, 4000);
  std::vector<double> times{10, 100, 1000};
  if (!ctx.quick) times.push_back(10000);
  const Model pair = pair_model(water, kR0Nm, times, pairs);
  const Observables pobs = ctx.run_model(c.name, "one ion pair", pair, 91);
  const auto& counts = pobs.get<mp::TallyMoments>("species_counts");
  const auto& reactions = pobs.get<mp::TallyMoments>("reaction_counts");
  const int32_t moves = static_cast<int32_t>(std::llround((times.back() - 1.0) / 0.1));
  const RunOutcome three = run(ctx, c.name, three_particle_run(*pair.chemistry, kR0Nm, moves, pairs));
  const std::size_t r_oh = static_cast<std::size_t>(reaction_of(*pair.chemistry, "e_aq", "OH"));
  const std::size_t r_h3o = static_cast<std::size_t>(reaction_of(*pair.chemistry, "e_aq", "H3O_plus"));
  const std::size_t s_e = static_cast<std::size_t>(pair.chemistry->species_index("e_aq"));
  for (std::size_t k = 0; k < times.size(); ++k) {
    // The three-particle step whose pair tests have seen the moves of the
    // time since the start (tau_of).
    const int32_t t = static_cast<int32_t>(std::llround((times[k] - 1.0) / 0.1)) + 2;
    const int64_t n3 = three.counts.trials;
    const struct {
      std::string quantity;
      double many, three;
    } rows[] = {
        {"one pair: fraction of e_aq + OH", reactions.mean(r_oh, k), three.counts.lost(2, t)},
        {"one pair: fraction of e_aq + H3O+", reactions.mean(r_h3o, k), three.counts.lost(3, t)},
        {"one pair: fraction of e_aq left", counts.mean(s_e, k), 1.0 - three.counts.lost(1, t)},
    };
    for (const auto& row : rows) {
      // Two runs of one law: the error of the pooled fraction, as the
      // suite's two-run rows take it.
      const double nm = static_cast<double>(pairs), nt = static_cast<double>(n3);
      const double pooled = (nm * row.many + nt * row.three) / (nm + nt);
      const double se = std::sqrt(pooled * (1.0 - pooled) * (1.0 / nm + 1.0 / nt));
      c.rows.push_back(z_row(row.quantity, times[k], times[k] - 1.0, row.three, row.many, se, Check::z,
                             "reference: the three-particle engine, 0.1 ps steps (" + std::to_string(n3) +
                                 " pairs); simulated: the many-particle engine's growing steps"));
    }
  }

  Figure fig;
  fig.title = "water: G-values of one low-LET spur a trial, and measured yields";
  fig.xlabel = "time (ps)";
  fig.ylabel = "G (molecules per 100 eV)";
  fig.log_x = true;
  fig.x_min = 1.0;
  const char* styles[] = {"-", "--", "-.", ":", "-", "--", "-."};
  for (std::size_t r = 0; r < names.size() && r < 7; ++r) fig.series.push_back(g_curve(g, r, styles[r]));
  const struct {
    const char* species;
    const char* marker;
  } markers[] = {{"e_aq", "o"}, {"OH", "s"}, {"H", "^"}, {"H2", "v"}, {"H2O2", "D"}, {"H3O_plus", "x"}};
  for (const auto& mk : markers) {
    Series s{std::string("measured ") + mk.species, {}, {}, {}, true, mk.marker};
    for (const Measured& m : kMeasured) {
      if (std::string(m.species) != mk.species) continue;
      s.x.push_back(m.time_ps);
      s.y.push_back(m.value);
    }
    fig.series.push_back(std::move(s));
  }
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
