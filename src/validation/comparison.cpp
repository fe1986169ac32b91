#include "validation/comparison.hpp"

#include <cmath>
#include <cstdio>

#include "validation/statistics.hpp"

namespace radsim::validation {

namespace {

// A simulated value against a reference, with its z.
Row compared(std::string quantity, double time_ps, double tau_ps, double reference, double simulated, double se,
             std::string note) {
  Row r;
  r.quantity = std::move(quantity);
  r.time_ps = time_ps;
  r.tau_ps = tau_ps;
  r.reference = reference;
  r.simulated = simulated;
  r.se = se;
  r.z = z_score(simulated, reference, se);
  r.note = std::move(note);
  return r;
}

}  // namespace

Row z_row(std::string quantity, double time_ps, double tau_ps, double reference, double simulated, double se,
          Check check, std::string note) {
  Row r = compared(std::move(quantity), time_ps, tau_ps, reference, simulated, se, std::move(note));
  r.check = check;
  if (check == Check::z && !(std::isfinite(simulated) && std::isfinite(reference) && std::isfinite(se))) {
    // A survival relative to step 1 of a run in which no trial had the
    // species then (one of two samples, in a comparison of two runs): the
    // run gives nothing to compare, which no test can judge.
    r.check = Check::shown;
    r.note = "not judged: no trial to form it from" + (r.note.empty() ? "" : "; " + r.note);
  }
  r.pass = r.check != Check::z || std::abs(r.z) <= kMaxZ;
  return r;
}

Row measured_row(std::string quantity, double time_ps, double tau_ps, double reference, double tolerance,
                 double simulated, double se, std::string note) {
  Row r = compared(std::move(quantity), time_ps, tau_ps, reference, simulated, se, std::move(note));
  r.check = Check::measured;
  r.tolerance = tolerance;
  r.within = std::isfinite(simulated) && std::abs(simulated - reference) <= tolerance;
  return r;
}

Row chi_square_row(std::string quantity, double time_ps, double tau_ps, const ChiSquare& x, std::string note) {
  Row row;
  row.quantity = std::move(quantity);
  row.time_ps = time_ps;
  row.tau_ps = tau_ps;
  row.check = Check::chi_square;
  row.chi_square = x.statistic;
  row.dof = x.dof;
  row.p_value = x.p_value;
  row.note = std::move(note);
  // All the trials in one cell: too few of them for a test of the law.
  if (!row.judged()) row.note = "not judged: too few trials for two cells; " + row.note;
  row.pass = !row.judged() || row.p_value >= kMinChiSquareP;
  return row;
}

void judge(CaseResult& c, double smallest_se_against_solver) {
  c.pass = true;
  c.failure.clear();
  int failed = 0;
  int measured = 0, within = 0;
  std::string misses;
  for (const Row& r : c.rows) {
    if (r.check == Check::measured) {
      ++measured;
      if (r.within) {
        ++within;
      } else {
        char at[48];
        if (r.time_ps >= 1e6) {
          std::snprintf(at, sizeof at, " at %g µs", r.time_ps / 1e6);
        } else if (r.time_ps >= 1e3) {
          std::snprintf(at, sizeof at, " at %g ns", r.time_ps / 1e3);
        } else {
          std::snprintf(at, sizeof at, " at %g ps", r.time_ps);
        }
        misses += (misses.empty() ? "" : ", ") + r.quantity + at;
      }
      continue;  // nature against the model, not a test of the code
    }
    if (r.pass) continue;
    if (failed++ == 0) {
      char buf[160];
      if (r.check == Check::chi_square) {
        std::snprintf(buf, sizeof buf, "%s at %.4g ps: p = %.3g < %g", r.quantity.c_str(), r.time_ps, r.p_value,
                      kMinChiSquareP);
      } else {
        std::snprintf(buf, sizeof buf, "%s at %.4g ps: z = %.2f", r.quantity.c_str(), r.time_ps, r.z);
      }
      c.failure = buf;
    }
    c.pass = false;
  }
  if (failed > 1) c.failure += " (and " + std::to_string(failed - 1) + " more)";
  if (measured > 0) {
    c.measured = std::to_string(within) + " of " + std::to_string(measured) + " within their target" +
                 (misses.empty() ? "" : "; misses: " + misses);
  }
  if (smallest_se_against_solver > 0 && c.solver_change > 0.1 * smallest_se_against_solver) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%sthe numerical reference changes by %.2g on a grid twice as fine, more than a "
                  "tenth of the standard error %.2g", c.failure.empty() ? "" : "; ", c.solver_change,
                  smallest_se_against_solver);
    c.failure += buf;
    c.pass = false;
  }
}

}  // namespace radsim::validation
