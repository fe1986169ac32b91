// products: A + B -> C, then C + D -> E, a cluster of eleven particles.
// Every trial's counts are those of its reactions (a property of each
// record), and the yields of every species and reaction against time at
// the engine's growing steps agree with those at fixed steps of min_step,
// the plain form of the stepping (two samples of one law).
#include <string>
#include <vector>

#include "validation/cases.hpp"
#include "validation/chemistry_build.hpp"

namespace radsim::validation {

using namespace case_detail;

CaseResult products_case(const CaseContext& ctx) {
  const double end_ps = ctx.quick ? 100.0 : 300.0;
  std::vector<double> report;
  for (const double t : log_times_ps(1.0, end_ps, 3)) report.push_back(1.0 + t);
  ChemistryBuild b(report.back(), report);
  const int32_t a = b.species("A", 4e-9), bb = b.species("B", 2e-9), cc = b.species("C", 3e-9),
                d = b.species("D", 1e-9), e = b.species("E", 1e-9);
  b.reaction(a, bb, {cc}, 0.6);
  b.reaction(cc, d, {e}, 0.5);
  b.sphere(a, 3.0, 4);
  b.sphere(bb, 3.0, 4);
  b.sphere(d, 3.0, 3);
  const int64_t n = trials_for(ctx, 40000, 600);
  CaseResult c = case_result("products",
                             "4 A, 4 B and 3 D uniform in a 3 nm sphere, A + B → C at 0.6 nm, C + D → E at 0.5 nm: "
                             "every trial's counts those of its reactions, and every count and reaction number at "
                             "growing steps against fixed steps of 0.1 ps",
                             n);
  chem::Chemistry fixed = b.c;
  fixed.stepping.fixed = true;
  const ChemistryCounts g = run(ctx, c.name, ChemistryRun{"growing steps", b.c, n, 120});
  const ChemistryCounts f = run(ctx, c.name, ChemistryRun{"fixed steps", fixed, n, 121});
  c.rows.push_back(balance_row(g, "growing steps"));
  c.rows.push_back(balance_row(f, "fixed steps"));
  two_sample_rows(c, b.c, f, g, "fixed 0.1 ps against growing steps");
  Figure fig{"products: C and E per trial against time", "time (ps)", "mean count per trial", true, false, 0, {}};
  fig.series = {count_curve("C, growing steps", "-", b.c, g, cc), count_curve("C, fixed steps", "--", b.c, f, cc),
                count_curve("E, growing steps", "-", b.c, g, e), count_curve("E, fixed steps", "--", b.c, f, e)};
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
