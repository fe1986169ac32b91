#include "studies/sweep_plan.hpp"
#include "model/chemistry_keys.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analyze_chem/sout_table.hpp"
#include "run_flow/precision_stop.hpp"
#include "model/decimal_text.hpp"
#include "model/model_checks.hpp"
#include "model/model_keys.hpp"

namespace radsim {

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = s.find(sep, at);
    parts.push_back(trimmed(s.substr(at, next == std::string::npos ? std::string::npos : next - at)));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

// Read as every number radsim is given (model/decimal_text.hpp).
bool finite_number(const std::string& text, double& v) {
  const std::optional<double> read = parse_decimal(text);
  if (read) v = *read;
  return read.has_value();
}

// 12 significant digits: the value of a step of a range without the noise
// of its last bits.
std::string range_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

std::string point_name(std::size_t k, std::size_t count) {
  std::string digits = std::to_string(k + 1);
  const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// A key of the model, or of a chemistry (whose entries the point's model
// must hold: its run file is read before the points are formed).
std::string unknown_key(const std::string& key) {
  return find_model_key(key) != nullptr || chem::is_chemistry_key_name(key) ? "" : unknown_key_problem(key);
}

// The axis with its values checked for emptiness and marked numeric when
// every one is a finite number.
// `shown` is the values as given, for the message.
std::string finish_axis(SweepAxis& a, const std::string& shown, SweepAxis& axis) {
  for (const std::string& v : a.values) {
    if (v.empty()) return a.key + ": an empty value in \"" + shown + "\"";
  }
  a.numeric = true;
  for (const std::string& v : a.values) {
    double x = 0;
    if (!finite_number(v, x)) a.numeric = false;
  }
  axis = std::move(a);
  return {};
}

}  // namespace

std::string values_axis(const std::string& key, std::vector<std::string> values, SweepAxis& axis) {
  if (std::string e = unknown_key(key); !e.empty()) return e;
  std::string shown;
  for (const std::string& v : values) shown += (shown.empty() ? "" : ",") + v;
  SweepAxis a;
  a.key = key;
  a.values = std::move(values);
  return finish_axis(a, shown, axis);
}

std::string parse_vary(const std::string& text, SweepAxis& axis) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return "\"" + text + "\" is not KEY=V1,V2,... or KEY=START:STOP:COUNT[:log]";
  const std::string key = trimmed(text.substr(0, eq));
  const std::string values = trimmed(text.substr(eq + 1));
  if (std::string e = unknown_key(key); !e.empty()) return e;
  SweepAxis a;
  a.key = key;
  if (values.find(':') == std::string::npos) {
    a.values = split(values, ',');
    return finish_axis(a, values, axis);
  }
  const std::vector<std::string> r = split(values, ':');
  double start = 0, stop = 0, count_d = 0;
  const bool log = r.size() == 4 && r[3] == "log";
  if ((r.size() != 3 && !log) || !finite_number(r[0], start) || !finite_number(r[1], stop) ||
      !finite_number(r[2], count_d)) {
    return a.key + ": \"" + values + "\" is not a range START:STOP:COUNT or START:STOP:COUNT:log";
  }
  if (count_d < 2 || count_d != std::floor(count_d) || count_d > kMaxRangeCount) {
    return a.key + ": a range has a whole COUNT of 2 to " + std::to_string(kMaxRangeCount) + " values, not " + r[2];
  }
  if (log && !(start > 0.0 && stop > 0.0)) return a.key + ": a logarithmic range needs START and STOP above 0";
  const int64_t count = static_cast<int64_t>(count_d);
  a.values.push_back(r[0]);
  const double ls = log ? std::log(start) : 0.0, le = log ? std::log(stop) : 0.0;
  for (int64_t i = 1; i + 1 < count; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(count - 1);
    a.values.push_back(range_text(log ? std::exp(ls + (le - ls) * f) : start + (stop - start) * f));
  }
  a.values.push_back(r[1]);
  a.log = log;
  return finish_axis(a, values, axis);
}

std::string sweep_plan_problem(const SweepPlan& plan) {
  if (plan.axes.empty() || plan.axes.size() > 2) return "a sweep varies one key or two (--vary KEY=...)";
  if (plan.axes.size() == 2 && plan.axes[0].key == plan.axes[1].key) {
    return "--vary: " + plan.axes[0].key + " is varied twice";
  }
  for (const SweepAxis& a : plan.axes) {
    if (a.key == "run.streams") {
      return "--vary: a sweep runs every point in the per-trial streams with the same seed; run.streams cannot vary";
    }
    if (a.values.empty()) return "--vary: " + a.key + " has no values";
  }
  if (plan.base.model.run.streams != Streams::per_trial) {
    return "--streams single: a sweep runs every point in the per-trial streams with the same seed (common "
           "random numbers)";
  }
  if (plan.base.first_trial != 1 || plan.base.last_trial != 0) return "a sweep runs every trial of each point";
  return precision_goal_problem(plan.base);
}

std::string sweep_points(const SweepPlan& plan, std::vector<SweepPoint>& points) {
  if (std::string e = sweep_plan_problem(plan); !e.empty()) return e;
  const std::size_t n0 = plan.axes[0].values.size();
  const std::size_t n1 = plan.axes.size() > 1 ? plan.axes[1].values.size() : 1;
  std::vector<SweepPoint> out;
  for (std::size_t i = 0; i < n0; ++i) {
    for (std::size_t j = 0; j < n1; ++j) {
      SweepPoint p;
      p.name = point_name(out.size(), n0 * n1);
      p.at = plan.axes.size() > 1 ? std::vector<std::size_t>{i, j} : std::vector<std::size_t>{i};
      p.cfg = plan.base;
      for (std::size_t k = 0; k < plan.axes.size(); ++k) {
        const SweepAxis& a = plan.axes[k];
        const std::string& v = a.values[p.at[k]];
        if (std::string e = set_model_key(p.cfg.model, a.key, KeyValue{KeyValue::Text{v}}); !e.empty()) {
          return "--vary " + a.key + "=" + v + ": " + e;
        }
      }
      std::string where;
      for (std::size_t k = 0; k < plan.axes.size(); ++k) {
        where += (k ? ", " : "") + plan.axes[k].key + "=" + plan.axes[k].values[p.at[k]];
      }
      if (std::string e = check_model(p.cfg.model); !e.empty()) return "--vary " + where + ": " + e;
      const Model& m = p.cfg.model;
      if (m.start.distance_mode == 4 &&
          (plan.base.model.start.distance_mode != 4 || m.start.table_file != plan.base.model.start.table_file)) {
        const std::string& path = m.start.table_file;
        if (std::string e = read_sout_file(path, path == kSoutDefaultName, p.cfg.input_table); !e.empty()) {
          return "--vary " + where + ": " + e;
        }
      }
      out.push_back(std::move(p));
    }
  }
  points = std::move(out);
  return {};
}

}  // namespace radsim
