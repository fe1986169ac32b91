// target-problem and partially-diffusion-controlled: one static A among a
// Poisson field of B's diffusing with D (target_problem.hpp), run by the
// many-particle engine at its growing steps. Every contact reacts: A's
// survival against the exact exp(-c [4/3 pi R^3 + 4 pi D R (t + 2 R sqrt(t /
// (pi D)))]). A contact reacts with probability p at the first contact of an
// encounter: A's survival against exp(-c Phi(t)) of the encounter rule's
// exact kinetics (encounter_kinetics.hpp), and the steady rate constant
// from the decay between two late report times against the rate the pair
// is given. The target problem is also run by independent reaction times,
// for which it is exact as well.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "validation/cases.hpp"
#include "validation/closed_forms.hpp"
#include "validation/encounter_kinetics.hpp"
#include "validation/statistics.hpp"
#include "validation/target_problem.hpp"

namespace radsim::validation {

using namespace case_detail;

namespace {

constexpr double kPerMolar = 6.02214076e26;  // per m^3: 1000 N_A

// A's survival at every report time against `exact` (of the time since the
// start, s), with the part the ball leaves out in the note.
void survival_rows(CaseResult& c, const StaticTarget& tp, const chem::Chemistry& chem, const ChemistryCounts& n,
                   const std::function<double(double)>& exact, double d_reference, const std::string& method = "") {
  for (std::size_t k = 0; k < chem.report_times.size(); ++k) {
    const double tau = chem.report_times[k] - chem.stepping.first_time;
    const double reference = exact(tau);
    char note[160];
    std::snprintf(note, sizeof note, "%sthe B's beyond the ball would add %.1e to the exponent", method.c_str(),
                  target_edge_exponent(tp.concentration, tp.radius, d_reference, tau, tp.ball()));
    c.rows.push_back(z_row("survival of A", time_ps(chem, k), tau_ps(chem, k), reference,
                           n.count(0, static_cast<int32_t>(k)).mean, reference_se(reference, n.trials()), Check::z,
                           note));
  }
}

Figure survival_figure(const std::string& title, const chem::Chemistry& chem, const ChemistryCounts& n,
                       const std::function<double(double)>& exact, const std::string& exact_label) {
  Figure fig{title, "τ, time since the start (ps)", "survival of A", true, false, 0, {}};
  Series sim{"simulated, growing steps", {}, {}, {}, false, "-"};
  for (std::size_t k = 0; k < chem.report_times.size(); ++k) {
    const Estimate e = n.count(0, static_cast<int32_t>(k));
    sim.x.push_back(tau_ps(chem, k));
    sim.y.push_back(e.mean);
    sim.se.push_back(e.se);
  }
  Series ref{exact_label, {}, {}, {}, true, "--"};
  for (const double t : log_times_ps(sim.x.front(), sim.x.back(), 20)) {
    ref.x.push_back(t);
    ref.y.push_back(exact(t * 1e-12));
  }
  fig.series = {std::move(sim), std::move(ref)};
  return fig;
}

}  // namespace

CaseResult target_problem_case(const CaseContext& ctx) {
  StaticTarget tp;
  tp.diffusion = 2e-9;
  tp.radius = 0.5e-9;
  // The quick suite's ball of 6 spreads holds some 300 B's.
  tp.spreads = ctx.quick ? 6.0 : 4.0;
  tp.concentration = (ctx.quick ? 0.6 : 0.2) * kPerMolar;
  tp.judged = (ctx.quick ? 100.0 : 1000.0) * 1e-12;
  tp.after_ps = log_times_ps(0.5, tp.judged / 1e-12, 4);
  const int64_t n = trials_for(ctx, 20000, 1000);
  const chem::Chemistry chem = tp.chemistry();
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "one static A among B's (D = 2e-9 m²/s) at %.1f M, a Poisson number of mean %.0f in a ball of %.2f nm, "
                "A + B → nothing at R = 0.5 nm: A's survival to %.0f ps at the engine's growing steps",
                tp.concentration / kPerMolar, tp.mean_b(), tp.ball() / 1e-9, tp.judged / 1e-12);
  CaseResult c = case_result("target-problem", summary, n);
  const ChemistryCounts counts = run(ctx, c.name, ChemistryRun{"growing steps", chem, n, 100});
  const double d = tp.diffusion * ctx.reference_diffusion_factor;
  const auto exact = [&](double tau) { return target_survival(tp.concentration, tp.radius, d, tau); };
  survival_rows(c, tp, chem, counts, exact, d);
  c.rows.push_back(balance_row(counts, "growing steps"));
  // The same B's by independent reaction times: exact for this problem
  // too, since every B reaches A independently of the others.
  chem::Chemistry by_irt = chem;
  by_irt.method = chem::Method::irt;
  const ChemistryCounts irt = run(ctx, c.name, ChemistryRun{"independent reaction times", by_irt, n, 102});
  survival_rows(c, tp, by_irt, irt, exact, d, "independent reaction times; ");
  c.rows.push_back(balance_row(irt, "independent reaction times"));
  Figure fig = survival_figure("target-problem: survival of a static A among diffusing B's", chem, counts, exact,
                               "exp(−c [4/3 πR³ + 4πDR (t + 2R √(t/πD))])");
  Series by_times{"simulated, independent reaction times", {}, {}, {}, false, "-."};
  for (std::size_t k = 0; k < by_irt.report_times.size(); ++k) {
    const Estimate e = irt.count(0, static_cast<int32_t>(k));
    by_times.x.push_back(tau_ps(by_irt, k));
    by_times.y.push_back(e.mean);
    by_times.se.push_back(e.se);
  }
  fig.series.push_back(std::move(by_times));
  c.figures.push_back(std::move(fig));
  judge(c);
  return c;
}

CaseResult partially_controlled_case(const CaseContext& ctx) {
  StaticTarget tp;
  tp.diffusion = 5e-9;
  tp.radius = 0.5e-9;
  tp.rate_per_M_s = 9e9;  // about half the diffusion limit at 0.5 nm, 1.89e10
  tp.margin = 0.3e-9;
  tp.spreads = 4.0;
  tp.concentration = (ctx.quick ? 0.75 : 0.1) * kPerMolar;
  tp.judged = (ctx.quick ? 100.0 : 1000.0) * 1e-12;
  tp.after_ps = ctx.quick ? std::vector<double>{1, 2, 5, 10, 20, 50, 100}
                          : std::vector<double>{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  const int64_t n = trials_for(ctx, 20000, 400);
  const chem::Chemistry chem = tp.chemistry();
  // The probability the chemistry's rule derives from the rate, which the
  // engine runs and the exact kinetics take.
  const double p = chem.reactions[0].probability;
  if (!(p > 0.0 && p < 1.0)) throw std::logic_error("validate: the rate rule gives no probability in (0, 1)");
  const EncounterPair pair{tp.diffusion * ctx.reference_diffusion_factor, tp.radius, p, tp.margin};
  const double k_given = tp.rate_per_M_s;
  char summary[512];
  std::snprintf(summary, sizeof summary,
                "one static A among B's (D = 5e-9 m²/s) at %.2f M (a Poisson number of mean %.0f), A + B → nothing "
                "given as partially diffusion-controlled at k = %.3g per M and s, R = 0.5 nm, release margin 0.3 nm "
                "(the rule's probability at a contact: %.4f): A's survival to %.0f ps against the encounter rule's "
                "exact kinetics, and k from its late decay",
                tp.concentration / kPerMolar, tp.mean_b(), k_given, p, tp.judged / 1e-12);
  CaseResult c = case_result("partially-diffusion-controlled", summary, n);
  const ChemistryCounts counts = run(ctx, c.name, ChemistryRun{"growing steps", chem, n, 101});
  const auto exact = [&](double tau) { return std::exp(-tp.concentration * encounter_volume(pair, tau)); };
  survival_rows(c, tp, chem, counts, exact, pair.diffusion);
  // The rate from the decay between report times k1 and k2: A's alive at
  // k1 survive to k2 with exp(-c (Phi(t2) - Phi(t1))), and Phi's increase is
  // k (t2 - t1) times a factor of the encounters' transient that tends to 1
  // (in the note). The measured k is the steady rate of the rule's
  // probability scaled by the log of the measured conditional survival over
  // that of the exact kinetics, so that it is the rate given only when the
  // engine decays as the kinetics say and the rule's probability gives
  // that rate; its error is that of a fraction of the n1 trials alive at k1.
  const double k_steady = steady_rate(pair) * kPerMolar;
  const std::size_t nt = chem.report_times.size();
  for (const std::size_t k1 : {nt - 3, nt - 2}) {
    const std::size_t k2 = k1 + 1;
    const double t1 = chem.report_times[k1] - chem.stepping.first_time;
    const double t2 = chem.report_times[k2] - chem.stepping.first_time;
    const double s1 = counts.count(0, static_cast<int32_t>(k1)).mean, s2 = counts.count(0, static_cast<int32_t>(k2)).mean;
    const double alive = s1 * static_cast<double>(counts.trials());
    const double rise = encounter_volume(pair, t2) - encounter_volume(pair, t1);
    const double expected = std::exp(-tp.concentration * rise);  // the conditional survival
    const double measured = s1 > 0.0 ? s2 / s1 : 0.0;
    const double se_log = std::sqrt((1.0 - expected) / (alive * expected));
    const double k_measured = k_steady * std::log(measured) / std::log(expected);
    const double k_se = k_steady * se_log / std::fabs(std::log(expected));
    char note[224];
    std::snprintf(note, sizeof note,
                  "from %.0f to %.0f ps, where Φ rises %.4f times k (t2 − t1); %.0f trials alive at %.0f ps; the "
                  "rule's p gives k = %.5g",
                  t1 / 1e-12, t2 / 1e-12, rise / (steady_rate(pair) * (t2 - t1)), alive, t1 / 1e-12, k_steady);
    c.rows.push_back(z_row("steady rate k (per M s)", time_ps(chem, k2), tau_ps(chem, k2), k_given, k_measured, k_se,
                           Check::z, note));
  }
  c.rows.push_back(balance_row(counts, "growing steps"));
  Figure fig = survival_figure("partially-diffusion-controlled: survival of a static A, k = 9e9 per M and s", chem,
                               counts, exact, "exp(−c Φ(t)), the encounter rule's exact kinetics");
  Series steady{"exp(−c k t), the steady rate alone", {}, {}, {}, true, ":"};
  for (const double t : fig.series[1].x) {
    steady.x.push_back(t);
    steady.y.push_back(std::exp(-tp.concentration * steady_rate(pair) * t * 1e-12));
  }
  fig.series.push_back(std::move(steady));
  c.figures.push_back(std::move(fig));
  // The contour's nodes doubled change the reference by far less than a
  // run can see.
  for (const double t : tp.after_ps) {
    const double a = std::exp(-tp.concentration * encounter_volume(pair, t * 1e-12, 32));
    const double b = std::exp(-tp.concentration * encounter_volume(pair, t * 1e-12, 64));
    c.solver_change = std::max(c.solver_change, std::fabs(a - b));
  }
  double smallest = INFINITY;
  for (const Row& r : c.rows) {
    if (r.quantity == "survival of A") smallest = std::min(smallest, r.se);
  }
  judge(c, smallest);
  return c;
}

}  // namespace radsim::validation
