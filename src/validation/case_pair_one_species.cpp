// pair-one-species: two A's at r0, A + A -> nothing at R, every contact
// reacting. Their separation diffuses with D_A + D_A = 2 D_A, so the pair
// has reacted by t with Smoluchowski's (R / r0) erfc((r0 - R) / sqrt(4 (2
// D_A) t)): the rate of reaction events of a pair of one species is that of
// two distinct species of D_A each, which fixes the factor 2 of the rate
// convention (d[A]/dt = -2 k [A]^2 with k = 4 pi N_A (2 D_A) R / 2). Run at
// the engine's growing steps, at fixed steps of min_step, and by
// independent reaction times.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "validation/cases.hpp"
#include "validation/chemistry_build.hpp"
#include "validation/closed_forms.hpp"
#include "validation/statistics.hpp"

namespace radsim::validation {

using namespace case_detail;

CaseResult pair_one_species_case(const CaseContext& ctx) {
  constexpr double kD = 2.5e-9, kRadius = 0.5e-9, kStart = 1.5e-9;
  const int64_t n = trials_for(ctx, 200000, 3000);
  CaseResult c = case_result("pair-one-species",
                              "two A's (D_A = 2.5e-9 m²/s) 1.5 nm apart, A + A → nothing at R = 0.5 nm: the reacted "
                              "fraction against Smoluchowski's law with the relative diffusion 2 D_A, at growing "
                              "steps, at fixed steps of 0.1 ps and by independent reaction times",
                              n);
  Figure fig{"pair-one-species: two A's, A + A → nothing", "τ, time since the start (ps)", "fraction of pairs reacted",
             true, false, 0, {}};
  const double d = kD * ctx.reference_diffusion_factor;
  uint64_t stream = 110;
  // Growing steps, fixed steps, and independent reaction times, whose pair
  // law is this one exactly.
  enum class Way { growing, fixed, irt };
  for (const Way way : {Way::growing, Way::fixed, Way::irt}) {
    const bool fixed = way == Way::fixed;
    const double end_ps = fixed ? (ctx.quick ? 100.0 : 300.0) : (ctx.quick ? 1000.0 : 10000.0);
    std::vector<double> report;
    for (const double t : log_times_ps(5.0, end_ps, 3)) report.push_back(1.0 + t);
    ChemistryBuild b(report.back(), report);
    b.c.stepping.fixed = fixed;
    if (way == Way::irt) b.c.method = chem::Method::irt;
    const int32_t a = b.species("A", kD);
    b.reaction(a, a, {}, kRadius / kNm);
    b.point(a, {0.0, 0.0, 0.0});
    b.point(a, {kStart / kNm, 0.0, 0.0});
    const std::string label =
        way == Way::fixed ? "fixed steps of 0.1 ps" : way == Way::irt ? "independent reaction times" : "growing steps";
    const ChemistryCounts counts = run(ctx, c.name, ChemistryRun{label, b.c, n, stream++});
    Series sim{"simulated, " + label, {}, {}, {}, false, fixed ? "--" : way == Way::irt ? "-." : "-"};
    for (std::size_t k = 0; k < b.c.report_times.size(); ++k) {
      const double tau = b.c.report_times[k] - b.c.stepping.first_time;
      const double reference = neutral_reacted_fraction(kRadius, kStart, 2.0 * d, tau);
      const double w = counts.reactions(0, static_cast<int32_t>(k)).mean;
      char note[128];
      std::snprintf(note, sizeof note, "%s; with D_A alone: %.5f", label.c_str(),
                    neutral_reacted_fraction(kRadius, kStart, d, tau));
      c.rows.push_back(z_row("W A + A", time_ps(b.c, k), tau_ps(b.c, k), reference, w, reference_se(reference, n),
                             Check::z, note));
      sim.x.push_back(tau_ps(b.c, k));
      sim.y.push_back(w);
      sim.se.push_back(binomial_se(w, n));
    }
    c.rows.push_back(balance_row(counts, label));
    if (way == Way::growing) {
      Series right{"Smoluchowski, D = 2 D_A", {}, {}, {}, true, ":"}, wrong{"Smoluchowski, D = D_A", {}, {}, {}, true, "-."};
      for (const double t : log_times_ps(sim.x.front(), sim.x.back(), 20)) {
        right.x.push_back(t);
        right.y.push_back(neutral_reacted_fraction(kRadius, kStart, 2.0 * d, t * 1e-12));
        wrong.x.push_back(t);
        wrong.y.push_back(neutral_reacted_fraction(kRadius, kStart, d, t * 1e-12));
      }
      fig.series.push_back(std::move(sim));
      fig.series.push_back(std::move(right));
      fig.series.push_back(std::move(wrong));
    } else if (fixed) {
      fig.series.insert(fig.series.begin() + 1, std::move(sim));
    } else {
      fig.series.push_back(std::move(sim));
    }
  }
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
