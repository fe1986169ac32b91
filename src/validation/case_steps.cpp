// steps: a spur of six ion pairs of the programs' species (the electron,
// OH and H3O+ placed by the three-particle start, an electron within 0.75
// nm of H3O+ reacting with it at once) with the programs' two
// reactions and those of their products, under the Coulomb drift in eps(t)
// of water, at the engine's growing steps against steps four times
// smaller: min_step and max_step divided by 4, the growth's excess over 1
// divided by 4, and the bound's contact probability divided by 4. Every
// species' count and reaction's number at every report time, two-sample.
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "validation/cases.hpp"
#include "validation/chemistry_build.hpp"

namespace radsim::validation {

using namespace case_detail;

namespace {

// The species of the three-particle model (its diffusion coefficients,
// charges and two reactions: radius and probability at the first contact)
// and of water radiolysis that their reactions make, with the reactions
// among them, every contact of those reacting.
ChemistryBuild spur(double end_ps) {
  std::vector<double> report;
  for (const double t : log_times_ps(1.0, end_ps, 2)) report.push_back(1.0 + t);
  ChemistryBuild b(report.back(), report);
  const int32_t e = b.species("e_aq", 4.9e-9, -1), oh = b.species("OH", 2.2e-9), h3o = b.species("H3O+", 9.5e-9, 1),
                h = b.species("H", 7.0e-9), ohm = b.species("OH-", 5.3e-9, -1), h2o2 = b.species("H2O2", 2.3e-9),
                h2 = b.species("H2", 4.8e-9);
  b.reaction(e, oh, {ohm}, 0.72, 0.49);
  b.reaction(e, h3o, {h}, 0.75, 0.038);
  b.reaction(e, e, {h2, ohm, ohm}, 0.5);
  b.reaction(e, h, {h2, ohm}, 0.55);
  b.reaction(e, h2o2, {oh, ohm}, 0.5);
  b.reaction(oh, oh, {h2o2}, 0.5);
  b.reaction(oh, h, {}, 0.43);
  b.reaction(h, h, {h2}, 0.45);
  b.reaction(h3o, ohm, {}, 0.45);
  // Six ion pairs on the vertices of an octahedron 1.5 nm about the centre.
  for (const std::array<double, 3> centre : {std::array<double, 3>{1.5, 0, 0}, {-1.5, 0, 0}, {0, 1.5, 0},
                                             {0, -1.5, 0}, {0, 0, 1.5}, {0, 0, -1.5}}) {
    b.ion_pair({e, oh, h3o}, centre);
  }
  return b;
}

}  // namespace

CaseResult steps_case(const CaseContext& ctx) {
  const double end_ps = ctx.quick ? 1000.0 : 1e6;
  const ChemistryBuild b = spur(end_ps);
  chem::Chemistry fine = b.c;
  chem::Stepping& st = fine.stepping;
  st.min_step /= 4.0;
  st.max_step /= 4.0;
  st.growth = 1.0 + (st.growth - 1.0) / 4.0;
  st.contact_probability /= 4.0;
  const int64_t n = trials_for(ctx, 20000, 200);
  CaseResult c = case_result("steps",
                             "a spur of 6 ion pairs (the electron, OH and H3O+ of the three-particle start, 1.5 nm "
                             "about its centre) with nine reactions, the drift in ε(t), to " +
                                 std::string(ctx.quick ? "1 ns" : "1 µs") +
                                 ": every count and reaction number at the engine's steps against steps four times "
                                 "smaller",
                             n);
  const ChemistryCounts g = run(ctx, c.name, ChemistryRun{"the engine's steps", b.c, n, 130});
  const ChemistryCounts f = run(ctx, c.name, ChemistryRun{"steps / 4", fine, n, 131});
  c.rows.push_back(balance_row(g, "the engine's steps"));
  c.rows.push_back(balance_row(f, "steps / 4"));
  char steps[128];
  std::snprintf(steps, sizeof steps, " (%.0f steps a trial at the engine's steps, %.0f at steps / 4)",
                static_cast<double>(g.steps()) / static_cast<double>(g.trials()),
                static_cast<double>(f.steps()) / static_cast<double>(f.trials()));
  c.summary += steps;
  two_sample_rows(c, b.c, g, f, "the engine's steps against steps / 4");
  Figure fig{"steps: a spur of six ion pairs, the engine's steps and steps four times smaller", "time (ps)",
             "mean count per trial", true, false, 0, {}};
  for (const int32_t s : {0, 1, 2, 5}) {
    fig.series.push_back(count_curve(b.c.species[static_cast<std::size_t>(s)].name + ", the engine's steps", "-", b.c, g, s));
    fig.series.push_back(count_curve(b.c.species[static_cast<std::size_t>(s)].name + ", steps / 4", "--", b.c, f, s));
  }
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
