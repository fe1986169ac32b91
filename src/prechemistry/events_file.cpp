#include "prechemistry/events_file.hpp"

#include "model/decimal_text.hpp"

#include <map>

namespace radsim::prechem {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    f.push_back(trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return f;
    start = comma + 1;
  }
}

bool to_double(std::string_view s, double& v) {
  const std::optional<double> d = parse_decimal(s);
  if (d) v = *d;
  return d.has_value();
}

bool to_int(std::string_view s, int64_t& v) {
  const std::optional<int64_t> w = parse_whole(s);
  if (w) v = *w;
  return w.has_value();
}

bool frees_an_electron(EventKind k) {
  for (const Channel& c : channels(k)) {
    if (c.layout == Layout::ion_pair) return true;
  }
  return false;
}

}  // namespace

bool read_events_csv(std::string_view text, double default_electron_energy_eV, EventsFile& out, std::string& error) {
  out = EventsFile{};
  enum Col { trial, kind, x, y, z, electron, deposit, ncols };
  const std::string_view names[ncols] = {"trial", "kind", "x_nm", "y_nm", "z_nm", "electron_energy_eV", "deposit_eV"};
  int col[ncols];
  for (int& c : col) c = -1;
  std::size_t nfields = 0;
  std::map<int64_t, EventTrial> trials;
  bool header = false;
  int64_t lineno = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineno;
    const std::string where = "line " + std::to_string(lineno) + ": ";
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> f = split(line);
    if (!header) {
      for (std::size_t i = 0; i < f.size(); ++i) {
        int found = -1;
        for (int c = 0; c < ncols; ++c) {
          if (f[i] == names[c]) found = c;
        }
        if (found < 0) {
          error = where + "unknown column '" + std::string(f[i]) + "'";
          return false;
        }
        if (col[found] >= 0) {
          error = where + "column '" + std::string(f[i]) + "' given twice";
          return false;
        }
        col[found] = static_cast<int>(i);
      }
      for (int c = trial; c <= z; ++c) {
        if (col[c] < 0) {
          error = where + "the header has no column '" + std::string(names[c]) + "'";
          return false;
        }
      }
      nfields = f.size();
      out.has_deposits = col[deposit] >= 0;
      header = true;
      continue;
    }
    if (f.size() != nfields) {
      error = where + std::to_string(f.size()) + " fields, the header has " + std::to_string(nfields);
      return false;
    }
    int64_t t = 0;
    if (!to_int(f[static_cast<std::size_t>(col[trial])], t) || t < 0) {
      error = where + "trial '" + std::string(f[static_cast<std::size_t>(col[trial])]) + "' is not a whole number >= 0";
      return false;
    }
    const std::optional<EventKind> k = event_kind_from_name(f[static_cast<std::size_t>(col[kind])]);
    if (!k) {
      error = where + "unknown event kind '" + std::string(f[static_cast<std::size_t>(col[kind])]) +
              "' (ionisation, A1B1, B1A1, rydberg-diffuse, dissociative-attachment)";
      return false;
    }
    Event e;
    e.kind = *k;
    for (int c = x; c <= z; ++c) {
      double v = 0.0;
      if (!to_double(f[static_cast<std::size_t>(col[c])], v)) {
        error = where + std::string(names[c]) + " '" + std::string(f[static_cast<std::size_t>(col[c])]) +
                "' is not a finite number";
        return false;
      }
      e.position[static_cast<std::size_t>(c - x)] = shift_decimal(v, -9);  // nm to m, rounded once
    }
    e.electron_energy_eV = default_electron_energy_eV;
    if (col[electron] >= 0 && frees_an_electron(e.kind)) {
      const std::string_view s = f[static_cast<std::size_t>(col[electron])];
      if (s == "none") {
        e.with_electron = false;
      } else if (!to_double(s, e.electron_energy_eV) || !(e.electron_energy_eV > 0.0)) {
        error = where + "electron_energy_eV '" + std::string(s) + "' is neither a number above 0 nor none";
        return false;
      }
    }
    EventTrial& tr = trials[t];
    tr.trial = t;
    if (col[deposit] >= 0) {
      double dep = 0.0;
      const std::string_view s = f[static_cast<std::size_t>(col[deposit])];
      if (!to_double(s, dep) || dep < 0.0) {
        error = where + "deposit_eV '" + std::string(s) + "' is not a number >= 0";
        return false;
      }
      tr.deposit_eV += dep;
    }
    tr.events.push_back(e);
  }
  if (!header) {
    error = "no header line";
    return false;
  }
  for (auto& [n, tr] : trials) out.trials.push_back(std::move(tr));
  return true;
}

}  // namespace radsim::prechem
