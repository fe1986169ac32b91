// irt: the laws independent reaction times sample, each on a chemistry
// for which it is exact. A + B from r0 reacting at R at every contact:
// Smoluchowski's (R / r0) erfc((r0 - R) / sqrt(4 D t)) with D = D_A + D_B.
// The same pair reacting at a contact with probability p under the
// encounter rule: the radiation boundary condition whose fraction reacting
// from contact is the rule's phi = p / (1 - (1 - p) R / (R + m)), kappa =
// D phi / (R (1 - phi)) (docs/IRT.md), against its closed form. A first-
// order reaction: exp(-k t). (The pair of one species and the target
// problem are run by independent reaction times in their own cases.)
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

CaseResult irt_case(const CaseContext& ctx) {
  constexpr double kD = 2.5e-9, kRadius = 0.5e-9, kStart = 1.0e-9, kP = 0.25, kMargin = 0.3e-9, kRate = 2e9;
  const int64_t n = trials_for(ctx, 200000, 4000);
  CaseResult c = case_result("irt",
                             "independent reaction times: A + B (D 2.5e-9 m²/s each) from 1 nm reacting at 0.5 nm, "
                             "at every contact against Smoluchowski's law and with p = 0.25 at a contact against the "
                             "radiation boundary condition of the same fraction reacting from contact; A → nothing "
                             "at 2e9 per s against exp(−kt)",
                             n);
  const double end_ps = ctx.quick ? 1000.0 : 10000.0;
  std::vector<double> report;
  for (const double t : log_times_ps(1.0, end_ps, 3)) report.push_back(1.0 + t);
  const double d = 2.0 * kD * ctx.reference_diffusion_factor;
  const double rho = kRadius / (kRadius + kMargin);
  const double phi = kP / (1.0 - (1.0 - kP) * rho);
  const double kappa = d * phi / (kRadius * (1.0 - phi));
  Figure fig{"irt: independent reaction times against their exact laws", "τ, time since the start (ps)",
             "fraction reacted", true, false, 0, {}};
  struct Law {
    const char* label;
    double probability;  // 0: the first-order run
  };
  uint64_t stream = 150;
  for (const Law law : {Law{"diffusion-controlled", 1.0}, Law{"p = 0.25 at a contact", kP}, Law{"first order", 0.0}}) {
    ChemistryBuild b(report.back(), report);
    b.c.method = chem::Method::irt;
    const int32_t a = b.species("A", kD);
    b.point(a, {0.0, 0.0, 0.0});
    if (law.probability > 0.0) {
      const int32_t bb = b.species("B", kD);
      const int32_t r = b.reaction(a, bb, {}, kRadius / kNm, law.probability);
      b.c.reactions[static_cast<std::size_t>(r)].release_margin = kMargin;
      b.point(bb, {kStart / kNm, 0.0, 0.0});
    } else {
      b.first_order(a, kRate);
    }
    const ChemistryCounts counts = run(ctx, c.name, ChemistryRun{law.label, b.c, n, stream++});
    Series sim{std::string("simulated, ") + law.label, {}, {}, {}, false, "-"};
    Series ref{std::string("exact, ") + law.label, {}, {}, {}, true, "--"};
    for (std::size_t k = 0; k < b.c.report_times.size(); ++k) {
      const double tau = b.c.report_times[k] - b.c.stepping.first_time;
      double reference = 0.0;
      if (law.probability == 1.0) reference = neutral_reacted_fraction(kRadius, kStart, d, tau);
      if (law.probability == kP) reference = radiation_reacted_fraction(kRadius, kStart, d, kappa, tau);
      if (law.probability == 0.0) reference = 1.0 - exponential_survival(kRate, tau);
      const double w = counts.reactions(0, static_cast<int32_t>(k)).mean;
      char note[160];
      if (law.probability == kP) {
        std::snprintf(note, sizeof note, "%s; every contact reacting it would be %.5f", law.label,
                      neutral_reacted_fraction(kRadius, kStart, d, tau));
      } else {
        std::snprintf(note, sizeof note, "%s", law.label);
      }
      c.rows.push_back(z_row(law.probability > 0.0 ? "W A + B" : "fraction of A gone", time_ps(b.c, k),
                             tau_ps(b.c, k), reference, w, reference_se(reference, n), Check::z, note));
      sim.x.push_back(tau_ps(b.c, k));
      sim.y.push_back(w);
      sim.se.push_back(binomial_se(w, n));
      ref.x.push_back(tau_ps(b.c, k));
      ref.y.push_back(reference);
    }
    c.rows.push_back(balance_row(counts, law.label));
    fig.series.push_back(std::move(sim));
    fig.series.push_back(std::move(ref));
  }
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

}  // namespace radsim::validation
