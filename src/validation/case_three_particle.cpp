// three-particle: far, mid and near written as chemistries
// (model/three_particle_chemistry.hpp) and run by the many-particle engine,
// at its growing steps and at fixed steps of the programs' 0.1 ps, against
// the three-particle engine with the contact along the path: every
// species' survival at every report time, two-sample.
//
// The two are one model where the programs' own rules (docs/MODEL.md,
// "Rules of the model that look surprising") do not act, and the case
// switches off what would make them act: the removals in the target (the
// programs' removed species still reacts), the contact check of step 1 (it
// ends the programs' trial and takes OH with the pair), and, where OH is
// scavenged (far and mid), the electron's reaction with H3O+ (it ends the
// programs' trial, after which their OH is never scavenged). What is left
// is the whole of the rest: the ion pair's start, diffusion slowed inside
// the target, the Coulomb drift in eps(t), the contact along the path with
// its encounters, release and reaction probabilities, and OH's scavenging
// outside the target.
//
// Times: the programs' pair test at step t sees the moves of steps 2 ..
// t - 1, each made with eps at its step's time, which the chemistry takes
// as the end of a move from t0: their survival at step t is the
// chemistry's at the time of step t - 1.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/model_keys.hpp"
#include "model/three_particle_chemistry.hpp"
#include "records/numerics.hpp"
#include "validation/cases.hpp"
#include "validation/statistics.hpp"

namespace radsim::validation {

using namespace case_detail;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

struct Variant {
  const char* name;
  Settings settings;
};

// The chemistry of the base variant with these settings, reporting at
// `times` (s) and ending at the last, at growing steps from the programs'
// step or at fixed steps of it.
chem::Chemistry chemistry_of(const std::string& base, const Settings& settings, const std::vector<double>& times,
                             bool fixed) {
  Model m = Model::for_variant(*variant_by_name(base));
  for (const auto& [key, value] : settings) {
    if (std::string problem = set_model_assignment(m, key + "=" + value); !problem.empty()) {
      throw std::logic_error("validate: " + problem);
    }
  }
  Model out;
  if (std::string problem = chemistry_of_three_particle(m, out); !problem.empty()) {
    throw std::logic_error("validate: " + problem);
  }
  chem::Chemistry c = *out.chemistry;
  const double t0 = c.stepping.first_time, dt = c.stepping.min_step;
  c.report_times = times;
  c.end_time = times.back();
  if (!fixed) {
    c.stepping = chem::Stepping{};
    c.stepping.first_time = t0;
    c.stepping.min_step = dt;
  }
  return c;
}

}  // namespace

CaseResult three_particle_case(const CaseContext& ctx) {
  const std::vector<Variant> variants = {
      {"far", {{"reactions.electron_h3o.probability", "0"}}},
      {"mid", {{"reactions.electron_h3o.probability", "0"}}},
      {"near", {}},
  };
  const double end_ps = ctx.quick ? 100.0 : 10000.0;
  const int32_t steps = ctx.quick ? 1000 : 100000;
  const int64_t n = trials_for(ctx, 20000, 1000);
  CaseResult c = case_result("three-particle",
                             "far, mid and near as chemistries (target reactions, the contact check of step 1, and in "
                             "far and mid the electron's reaction with H3O+ off), the many-particle engine at its "
                             "growing steps and at fixed 0.1 ps against the three-particle engine with the contact "
                             "along the path: every survival to " + std::string(ctx.quick ? "100 ps" : "10 ns"),
                             n);
  Figure fig{"three-particle: survival of the electron, three-particle and many-particle engines", "time (ps)",
             "survival of the electron", true, false, 0, {}};
  static const char* const kSpecies[] = {"electron", "OH", "H3O+"};
  uint64_t stream = 140;
  for (const Variant& v : variants) {
    Settings settings = v.settings;
    settings.push_back({"reactions.contact", "path"});
    settings.push_back({"start.contact_distance_nm", "0"});
    settings.push_back({"target.rate_electron_per_s", "0"});
    settings.push_back({"target.rate_oh_per_s", "0"});
    CaseRun programs{std::string(v.name) + ", three-particle", v.name, settings, n, stream++};
    programs.settings.push_back({"run.steps", std::to_string(steps)});
    programs.settings.push_back({"run.report_every", std::to_string(steps / 10)});
    const RunOutcome p = run(ctx, c.name, programs);
    const CaseInputs& in = p.inputs;
    // The programs' steps at the report times, and the chemistry's times.
    std::vector<int32_t> at;
    std::vector<double> times;
    for (const double ps : log_times_ps(2.0, end_ps, 3)) {
      const int32_t t = static_cast<int32_t>(std::lround((ps * 1e-12 - in.t0) / in.dt)) + 1;
      at.push_back(t);
      times.push_back(time_of_step(t - 1, in.dt, in.t0));
    }
    Series s3{std::string(v.name) + ", three-particle", {}, {}, {}, false, "-"};
    for (const int32_t t : at) {
      const double s = p.counts.survival(1, t);
      s3.x.push_back(time_ps(t, in));
      s3.y.push_back(s);
      s3.se.push_back(binomial_se(s, p.counts.trials));
    }
    fig.series.push_back(std::move(s3));
    for (const bool fixed : {false, true}) {
      const std::string label = std::string(v.name) + (fixed ? ", fixed 0.1 ps" : ", growing steps");
      const chem::Chemistry chem = chemistry_of(v.name, settings, times, fixed);
      const ChemistryCounts m = run(ctx, c.name, ChemistryRun{label, chem, n, stream++});
      for (int32_t s = 1; s <= 3; ++s) {
        for (std::size_t k = 0; k < at.size(); ++k) {
          const double a = p.counts.survival(s, at[k]);
          const double b = m.count(s - 1, static_cast<int32_t>(k)).mean;
          c.rows.push_back(z_row(std::string("survival of ") + kSpecies[s - 1], time_ps(at[k], in),
                                 time_ps(at[k], in) - in.t0 / 1e-12, a, b,
                                 two_fraction_se(a, p.counts.trials, b, m.trials()), Check::z,
                                 label + " against three-particle"));
        }
      }
      c.rows.push_back(balance_row(m, label));
      Series sm{label, {}, {}, {}, false, fixed ? ":" : "--"};
      for (std::size_t k = 0; k < at.size(); ++k) {
        const Estimate e = m.count(0, static_cast<int32_t>(k));
        sm.x.push_back(time_ps(at[k], in));
        sm.y.push_back(e.mean);
        sm.se.push_back(e.se);
      }
      fig.series.push_back(std::move(sm));
    }
  }
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
