#include "validation/report.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace radsim::validation {

namespace {

std::string format(const char* fmt, double v) {
  char buf[192];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// A value with its standard error, both to the second significant digit of
// the error: 0.55941 ± 0.00050.
std::string with_error(double v, double se) {
  if (!(se > 0) || !std::isfinite(se)) return format("%.6g", v);
  const int decimals = std::max(0, 1 - static_cast<int>(std::floor(std::log10(se))));
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f ± %.*f", decimals, v, decimals, se);
  return buf;
}

std::string reference_text(const Row& r) {
  if (r.check == Check::chi_square) return format("p ≥ %g", kMinChiSquareP);
  if (r.check == Check::measured) return format("%.4g", r.reference);  // as published
  if (std::isnan(r.reference)) return "—";  // a value shown with no reference
  if (r.se > 0 && std::isfinite(r.se)) {
    const int decimals = std::max(0, 2 - static_cast<int>(std::floor(std::log10(r.se))));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, r.reference);
    return buf;
  }
  return format("%.6g", r.reference);
}

std::string simulated_text(const Row& r) {
  if (r.check == Check::chi_square) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "χ² %.1f on %d", r.chi_square, r.dof);
    return buf;
  }
  return with_error(r.simulated, r.se);
}

std::string z_text(const Row& r) {
  if (r.check == Check::chi_square) return format("p = %.3g", r.p_value);
  if (r.check == Check::measured) {
    // The deviation from the measurement, relative to it, and the target.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%+.1f %% (±%.0f %%)", 100.0 * (r.simulated - r.reference) / r.reference,
                  100.0 * r.tolerance / r.reference);
    return buf;
  }
  if (std::isinf(r.z)) return r.z > 0 ? "+inf" : "-inf";
  if (std::isnan(r.z)) return "—";
  return format("%+.2f", r.z);
}

std::string pass_text(const Row& r) {
  if (r.check == Check::measured) return r.within ? "within" : "MISS";
  if (!r.judged()) return "—";
  return r.pass ? "pass" : "FAIL";
}

nlohmann::json number(double v) {
  if (std::isfinite(v)) return v;
  return nullptr;
}

}  // namespace

std::string markdown_table(const std::vector<CaseResult>& cases) {
  std::string t =
      "| case | quantity | time (ps) | τ (ps) | reference | simulated ± SE | z | pass | note |\n"
      "|---|---|---|---|---|---|---|---|---|\n";
  for (const CaseResult& c : cases) {
    for (const Row& r : c.rows) {
      t += "| " + c.name + " | " + r.quantity + " | " + format("%.6g", r.time_ps) + " | " +
           format("%.6g", r.tau_ps) + " | " + reference_text(r) + " | " + simulated_text(r) + " | " + z_text(r) +
           " | " + pass_text(r) + " | " + r.note + " |\n";
    }
  }
  return t;
}

std::string markdown_report(const std::vector<CaseResult>& cases, const SuiteInfo& info) {
  bool all = true;
  for (const CaseResult& c : cases) all = all && c.pass;
  std::string s = "# radsim validate\n\n";
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "radsim %s, %s suite, seed %llu, %d threads, %.0f s%s%s.\n\n", info.version.c_str(),
                info.quick ? "quick" : "full", static_cast<unsigned long long>(info.seed), info.threads,
                info.seconds, info.machine.empty() ? "" : ", ", info.machine.c_str());
  s += buf;
  s += markdown_table(cases);
  s += "\n";
  for (const CaseResult& c : cases) {
    std::snprintf(buf, sizeof buf, "- **%s** (%lld trials a run, %.1f s): %s. ", c.name.c_str(),
                  static_cast<long long>(c.trials), c.seconds, c.summary.c_str());
    s += buf;
    s += c.pass ? "Passes." : "**Fails**: " + c.failure + ".";
    if (!c.measured.empty()) s += " Against measurement: " + c.measured + ".";
    if (c.solver_change > 0) s += format(" Numerical reference: changes by %.2g on a grid twice as fine.", c.solver_change);
    s += "\n";
  }
  s += all ? "\nEvery case passes.\n" : "\nNot every case passes.\n";
  return s;
}

std::string json_report(const std::vector<CaseResult>& cases, const SuiteInfo& info) {
  nlohmann::ordered_json j;
  j["radsim_version"] = info.version;
  j["suite"] = info.quick ? "quick" : "full";
  j["seed"] = info.seed;
  j["threads"] = info.threads;
  j["seconds"] = info.seconds;
  j["machine"] = info.machine;
  bool all = true;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CaseResult& c : cases) {
    all = all && c.pass;
    nlohmann::ordered_json jc;
    jc["name"] = c.name;
    jc["pass"] = c.pass;
    if (!c.pass) jc["failure"] = c.failure;
    if (!c.measured.empty()) jc["measured"] = c.measured;
    jc["summary"] = c.summary;
    jc["trials"] = c.trials;
    jc["seconds"] = c.seconds;
    jc["solver_change"] = c.solver_change;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const Row& r : c.rows) {
      nlohmann::ordered_json jr;
      jr["quantity"] = r.quantity;
      jr["time_ps"] = r.time_ps;
      jr["tau_ps"] = r.tau_ps;
      jr["check"] = r.check == Check::z            ? "z"
                    : r.check == Check::chi_square ? "chi_square"
                    : r.check == Check::measured   ? "measured"
                                                   : "shown";
      if (r.check == Check::chi_square) {
        jr["chi_square"] = number(r.chi_square);
        jr["dof"] = r.dof;
        jr["p_value"] = number(r.p_value);
      } else {
        jr["reference"] = number(r.reference);
        jr["simulated"] = number(r.simulated);
        jr["standard_error"] = number(r.se);
        jr["z"] = number(r.z);
      }
      if (r.check == Check::measured) {
        jr["tolerance"] = number(r.tolerance);
        jr["within"] = r.within;
      }
      jr["pass"] = r.pass;
      if (!r.note.empty()) jr["note"] = r.note;
      rows.push_back(std::move(jr));
    }
    jc["rows"] = std::move(rows);
    list.push_back(std::move(jc));
  }
  j["pass"] = all;
  j["cases"] = std::move(list);
  return j.dump(2) + "\n";
}

std::string figure_data(const std::vector<CaseResult>& cases) {
  nlohmann::json figs = nlohmann::json::array();
  for (const CaseResult& c : cases) {
    for (std::size_t i = 0; i < c.figures.size(); ++i) {
      const Figure& f = c.figures[i];
      nlohmann::json jf;
      jf["file"] = c.figures.size() == 1 ? c.name : c.name + "_" + std::to_string(i + 1);
      jf["title"] = f.title;
      jf["xlabel"] = f.xlabel;
      jf["ylabel"] = f.ylabel;
      jf["log_x"] = f.log_x;
      jf["log_y"] = f.log_y;
      jf["x_min"] = f.x_min;
      nlohmann::json series = nlohmann::json::array();
      for (const Series& s : f.series) {
        nlohmann::json js;
        js["label"] = s.label;
        js["reference"] = s.reference;
        js["style"] = s.style;
        std::vector<nlohmann::json> x, y, se;
        for (double v : s.x) x.push_back(number(v));
        for (double v : s.y) y.push_back(number(v));
        for (double v : s.se) se.push_back(number(v));
        js["x"] = x;
        js["y"] = y;
        js["se"] = se;
        series.push_back(std::move(js));
      }
      jf["series"] = std::move(series);
      figs.push_back(std::move(jf));
    }
  }
  return nlohmann::json{{"figures", figs}}.dump() + "\n";
}

}  // namespace radsim::validation
