#include "validation/cases.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "many_particle/tables.hpp"
#include "records/numerics.hpp"
#include "validation/closed_forms.hpp"
#include "validation/statistics.hpp"

namespace radsim::validation {

const std::vector<std::string>& case_names() {
  static const std::vector<std::string> names = {
      "free-diffusion", "scavenging",       "target-decay",
      "neutral-pair",   "charged-pair",     "stepping",
      "path-contact",   "target-problem",   "pair-one-species",
      "partially-diffusion-controlled",     "products",
      "three-particle", "steps",            "irt",
      "water"};
  return names;
}

CaseResult run_case(const std::string& name, const CaseContext& ctx) {
  if (name == "free-diffusion") return free_diffusion_case(ctx);
  if (name == "scavenging") return scavenging_case(ctx);
  if (name == "target-decay") return target_decay_case(ctx);
  if (name == "neutral-pair") return neutral_pair_case(ctx);
  if (name == "charged-pair") return charged_pair_case(ctx);
  if (name == "stepping") return stepping_case(ctx);
  if (name == "path-contact") return path_contact_case(ctx);
  if (name == "target-problem") return target_problem_case(ctx);
  if (name == "pair-one-species") return pair_one_species_case(ctx);
  if (name == "partially-diffusion-controlled") return partially_controlled_case(ctx);
  if (name == "products") return products_case(ctx);
  if (name == "three-particle") return three_particle_case(ctx);
  if (name == "steps") return steps_case(ctx);
  if (name == "irt") return irt_case(ctx);
  if (name == "water") return water_case(ctx);
  throw std::invalid_argument("no validation case " + name);
}

namespace case_detail {

int64_t trials_for(const CaseContext& ctx, int64_t full, int64_t quick) {
  if (ctx.trials > 0) return ctx.trials;
  return ctx.quick ? quick : full;
}

int32_t step_at(double time, double dt, double t0, int32_t steps) {
  const double guess = std::round((time - t0) / dt) + 1;
  for (int32_t t = static_cast<int32_t>(guess) - 2; t <= static_cast<int32_t>(guess) + 2; ++t) {
    if (t >= 1 && t <= steps && time_of_step(t, dt, t0) == time) return t;
  }
  return 0;
}

std::vector<int32_t> report_steps(const CaseInputs& in) {
  std::vector<int32_t> t;
  for (int32_t s = in.report_every; s <= in.steps; s += in.report_every) t.push_back(s);
  return t;
}

double time_ps(int32_t t, const CaseInputs& in) { return time_of_step(t, in.dt, in.t0) / 1e-12; }

RunOutcome run(const CaseContext& ctx, const std::string& case_name, const CaseRun& r) {
  RunOutcome out = ctx.run(case_name, r);
  for (double& d : out.inputs.diffusion) d *= ctx.reference_diffusion_factor;
  return out;
}

std::string exact_text(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

std::vector<std::pair<std::string, std::string>> all_off(double start_radius_nm) {
  return {
      {"start.distance_mode", "1"},
      {"start.fixed_radius_nm", exact_text(start_radius_nm)},
      {"reactions.electron_oh.probability", "0"},
      {"reactions.electron_h3o.probability", "0"},
      {"target.rate_electron_per_s", "0"},
      {"target.rate_oh_per_s", "0"},
      {"target.slowing", "1"},
      {"scavenging.rate_per_s", "none"},
      {"medium.permittivity", "none"},
  };
}

std::vector<int32_t> curve_steps(int32_t steps, int n) {
  std::vector<int32_t> t;
  if (steps < 2) return t;
  const double span = std::log(static_cast<double>(steps - 1));
  for (int i = 0; i < n; ++i) {
    const int32_t s = 2 + static_cast<int32_t>(std::lround(std::exp(span * i / (n - 1)))) - 1;
    if (t.empty() || s > t.back()) t.push_back(std::min(s, steps));
  }
  return t;
}

CaseRun pair_run(const std::string& label, std::vector<std::pair<std::string, std::string>> settings, double dt,
                 int32_t moves, int32_t reports, int64_t trials, uint64_t stream) {
  CaseRun r{label, "near", std::move(settings), trials, stream};
  r.settings.push_back({"run.time_step_s", exact_text(dt)});
  r.settings.push_back({"run.steps", std::to_string(moves + 2)});
  r.settings.push_back({"run.report_every", std::to_string(moves / reports)});
  return r;
}

double tau_of(int32_t t, const CaseInputs& in) { return static_cast<double>(t - 2) * in.dt; }

Figure reacted_fraction_figure(const std::string& title) {
  Figure fig;
  fig.title = title;
  fig.xlabel = "τ, time since the first move (ps)";
  fig.ylabel = "W, fraction of pairs reacted";
  fig.log_x = true;
  fig.x_min = 1.0;
  return fig;
}

Series reacted_curve(const std::string& label, const RunOutcome& out, int partner) {
  Series s{label, {}, {}, {}, false, "-"};
  for (const int32_t t : curve_steps(out.inputs.steps, 150)) {
    const double w = out.counts.lost(partner, t);
    s.x.push_back(tau_of(t, out.inputs) / 1e-12);
    s.y.push_back(w);
    s.se.push_back(binomial_se(w, out.counts.trials));
  }
  return s;
}

Series neutral_law_curve(const std::string& label, const std::string& style, const std::vector<double>& x_ps,
                         double radius, const CaseInputs& in) {
  Series s{label, {}, {}, {}, true, style};
  const double d = in.diffusion[1] + in.diffusion[2];
  for (const double x : x_ps) {
    s.x.push_back(x);
    s.y.push_back(neutral_reacted_fraction(radius, in.start_radius, d, x * 1e-12));
  }
  return s;
}

SmoluchowskiPair charged_pair_reference(const CaseInputs& in, double radius) {
  SmoluchowskiPair pair;
  pair.diffusion = in.diffusion[1] + in.diffusion[3];
  pair.reaction_radius = radius;
  pair.start_radius = in.start_radius;
  // The move that starts at tau is made at the step whose time is t0 + dt + tau.
  const double first_move = in.t0 + in.dt;
  const auto rc_at = in.onsager_radius_at;
  pair.onsager_radius = [rc_at, first_move](double tau) { return rc_at(first_move + tau); };
  return pair;
}

ChemistryCounts run(const CaseContext& ctx, const std::string& case_name, const ChemistryRun& r) {
  if (!ctx.run_chemistry) throw std::logic_error("validate: " + case_name + " runs a chemistry, and no runner of one is given");
  return ctx.run_chemistry(case_name, r);
}

double time_ps(const chem::Chemistry& c, std::size_t k) { return c.report_times[k] / 1e-12; }

double tau_ps(const chem::Chemistry& c, std::size_t k) {
  return (c.report_times[k] - c.stepping.first_time) / 1e-12;
}

std::vector<double> log_times_ps(double from, double to, int per_decade) {
  std::vector<double> t;
  for (int i = 0;; ++i) {
    // Rounded to three significant digits: times a reader can retype.
    const double v = from * std::pow(10.0, static_cast<double>(i) / per_decade);
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2);
    const double rounded = std::round(v / unit) * unit;
    if (!(rounded < to * (1.0 - 1e-9))) break;
    t.push_back(rounded);
  }
  t.push_back(to);
  return t;
}

void two_sample_rows(CaseResult& c, const chem::Chemistry& chem, const ChemistryCounts& a, const ChemistryCounts& b,
                     const std::string& label) {
  const std::vector<std::string> reactions = mp::reaction_names(chem);
  const auto rows = [&](const std::string& quantity, const std::function<Estimate(const ChemistryCounts&)>& of,
                        std::size_t k) {
    const Estimate ea = of(a), eb = of(b);
    const double se = std::sqrt(ea.se * ea.se + eb.se * eb.se);
    const bool spread = se > 0.0 || ea.mean != eb.mean;
    c.rows.push_back(z_row(quantity, time_ps(chem, k), tau_ps(chem, k), ea.mean, eb.mean, se,
                           spread ? Check::z : Check::shown,
                           spread ? label : "not judged: the same in every trial of both; " + label));
  };
  for (std::size_t k = 0; k < chem.report_times.size(); ++k) {
    const int32_t kk = static_cast<int32_t>(k);
    for (std::size_t s = 0; s < chem.species.size(); ++s) {
      rows("count of " + chem.species[s].name, [&](const ChemistryCounts& n) { return n.count(static_cast<int32_t>(s), kk); }, k);
    }
    for (std::size_t q = 0; q < reactions.size(); ++q) {
      rows("reactions " + reactions[q], [&](const ChemistryCounts& n) { return n.reactions(static_cast<int32_t>(q), kk); }, k);
    }
  }
}

Row balance_row(const ChemistryCounts& counts, const std::string& label) {
  return z_row("trials whose counts are not their reactions'", 0, 0, 0.0, static_cast<double>(counts.unbalanced()), 0.0,
               Check::z,
               label + ": " + std::to_string(counts.balance_checked()) + " trials' records checked at every report time");
}

Series count_curve(const std::string& label, const std::string& style, const chem::Chemistry& chem,
                   const ChemistryCounts& counts, int32_t s) {
  Series out{label, {}, {}, {}, false, style};
  for (std::size_t k = 0; k < chem.report_times.size(); ++k) {
    const Estimate e = counts.count(s, static_cast<int32_t>(k));
    out.x.push_back(time_ps(chem, k));
    out.y.push_back(e.mean);
    out.se.push_back(e.se);
  }
  return out;
}

}  // namespace case_detail

}  // namespace radsim::validation
