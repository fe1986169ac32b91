/*
 * Reads the CSV files of a chemistry into start events and target cylinders. Both readers take the
 * same path: read_table loads the bytes and splits them into a header and numbered rows,
 * column_indices maps the expected names to their places in the header, and the reader converts
 * each row through those places. Problems travel back as text, an empty string meaning success,
 * and the first one ends the reading. Lengths are turned from nm to m on the way, so the positions
 * and shapes handed out are in metres.
 */
#include "model/chemistry_csv.hpp"

#include <map>
#include <sstream>

#include "model/chemistry_geometry.hpp"
#include "model/chemistry_keys.hpp"
#include "model/decimal_text.hpp"
#include "model/model.hpp"
#include "records/whole_file.hpp"

namespace radsim::chem {

// FNV-1a: a byte is xored in before the multiplication, whose overflow wraps modulo 2^64 as
// unsigned arithmetic does. Another order or constant would give digests that no longer match
// those made before.
std::string digest_of(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    // Where char is signed, a byte above 127 would be sign-extended and flip the upper bits of h
    // as well, so the digest would depend on the platform.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char* const kHex = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the last digit, lowest four bits first, so leading zeros stay and the length is 16
  // for a small value too: h = 0x2f gives fourteen zeros, then 2f.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 0xf];
  return out;
}

// digest is written only once the file has been read; on an error it keeps what the caller had.
std::string file_digest(const std::string& path, std::string& digest) {
  std::string bytes;
  if (std::string e = read_whole_file(path, bytes); !e.empty()) return e;
  digest = digest_of(bytes);
  return {};
}

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Splits at each comma, quotes having no special meaning. Empty fields are kept: "a,,b," gives
// four fields, the second and the last empty, so read_table notices a row with a comma too many.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = line.find(',', at);
    out.push_back(trimmed(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// A CSV file as its header's columns and its rows with their line numbers.
struct Table {
  std::vector<std::string> columns;
  // The number counts from 1 and includes the skipped lines, so a message points to the line an
  // editor shows.
  std::vector<std::pair<uint32_t, std::vector<std::string>>> rows;
};

std::string read_table(const std::string& path, Table& t, std::string* digest) {
  std::string bytes;
  if (std::string e = read_whole_file(path, bytes); !e.empty()) return e;
  if (digest != nullptr) *digest = digest_of(bytes);
  std::istringstream in(bytes);
  uint32_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // getline leaves the carriage return of a CRLF ending and trimmed does not remove it; it would
    // cling to the last column's name or value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string body = trimmed(line);
    if (body.empty() || body[0] == '#') continue;
    std::vector<std::string> fields = fields_of(line);
    if (t.columns.empty()) {
      t.columns = std::move(fields);
      continue;
    }
    // Rows that pass have the header's length, which lets the readers index a row by a column's
    // place without checking it.
    if (fields.size() != t.columns.size()) {
      return path + ":" + std::to_string(number) + ": " + std::to_string(fields.size()) + " fields where the header has " +
             std::to_string(t.columns.size());
    }
    t.rows.emplace_back(number, std::move(fields));
  }
  if (t.columns.empty()) return path + ": no header line (the columns' names, separated by commas)";
  if (t.rows.empty()) return path + ": a header and no rows";
  return {};
}

// The index of each column named, -1 for an optional one missing; "" or
// what is missing or unknown.
std::string column_indices(const std::string& path, const Table& t, const std::vector<std::string>& required,
                           const std::vector<std::string>& optional, std::map<std::string, int>& index) {
  // The map's keys are the names allowed and -1 means not seen yet, so the loop over the header
  // can tell an unknown column from a repeated one. A header "z_nm,event" gives z_nm 0 and event
  // 1.
  for (const std::string& c : required) index[c] = -1;
  for (const std::string& c : optional) index[c] = -1;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const auto it = index.find(t.columns[i]);
    if (it == index.end()) {
      std::string known;
      for (const std::string& c : required) known += (known.empty() ? "" : ", ") + c;
      for (const std::string& c : optional) known += ", " + c + " (optional)";
      return path + ": unknown column \"" + t.columns[i] + "\" (the columns: " + known + ")";
    }
    if (it->second != -1) return path + ": the column \"" + t.columns[i] + "\" twice";
    it->second = static_cast<int>(i);
  }
  for (const std::string& c : required) {
    if (index[c] == -1) return path + ": no column \"" + c + "\"";
  }
  return {};
}

std::string at_line(const std::string& path, uint32_t line) { return path + ":" + std::to_string(line) + ": "; }

// A number of a row, in the unit of its column.
std::string number_of(const std::string& path, uint32_t line, const std::string& column, const std::string& text,
                      double& out) {
  const std::optional<double> v = parse_decimal(text);
  if (!v) return at_line(path, line) + column + ": \"" + text + "\" is not a finite decimal number";
  out = *v;
  return {};
}

}  // namespace

std::string read_start_file(const std::string& path, const std::vector<Species>& species,
                            std::vector<StartEvent>& events, std::string& digest) {
  Table t;
  if (std::string e = read_table(path, t, &digest); !e.empty()) return e;
  std::map<std::string, int> col;
  if (std::string e = column_indices(path, t, {"event", "species", "x_nm", "y_nm", "z_nm"}, {"energy_eV"}, col);
      !e.empty()) {
    return e;
  }
  // Keyed by event number, which gathers rows that are not adjacent and sorts the events: rows of
  // events 7, 2, 7 give event 2, then event 7 with its two particles in the file's order.
  std::map<int64_t, StartEvent> by_number;
  for (const auto& [line, f] : t.rows) {
    const std::string& event_text = f[static_cast<std::size_t>(col["event"])];
    const std::optional<int64_t> number = parse_whole(event_text);
    if (!number) return at_line(path, line) + "event: \"" + event_text + "\" is not a whole number";
    const std::string& name = f[static_cast<std::size_t>(col["species"])];
    int32_t s = -1;
    for (std::size_t i = 0; i < species.size(); ++i) {
      if (species[i].name == name) s = static_cast<int32_t>(i);
    }
    if (s < 0) return at_line(path, line) + "species: \"" + name + "\" is no species of the chemistry (" + species_list(species) + ")";
    StartParticle p;
    p.species = s;
    const char* axes[3] = {"x_nm", "y_nm", "z_nm"};
    for (int k = 0; k < 3; ++k) {
      double nm = 0.0;
      if (std::string e = number_of(path, line, axes[k], f[static_cast<std::size_t>(col[axes[k]])], nm); !e.empty()) {
        return e;
      }
      p.position[static_cast<std::size_t>(k)] = metres_of_nm(nm);
    }
    StartEvent& ev = by_number[*number];
    ev.number = *number;
    if (col["energy_eV"] >= 0) {
      double energy = 0.0;
      if (std::string e = number_of(path, line, "energy_eV", f[static_cast<std::size_t>(col["energy_eV"])], energy);
          !e.empty()) {
        return e;
      }
      if (!(energy > 0.0)) return at_line(path, line) + "energy_eV: " + shortest_text(energy) + " is not an energy above 0";
      // The parsed numbers are compared, without a tolerance: 10 and 10.0 agree, 10 and 10.001 do
      // not.
      if (ev.energy_eV && *ev.energy_eV != energy) {
        return at_line(path, line) + "energy_eV: " + shortest_text(energy) + " where an earlier row of event " +
               std::to_string(*number) + " has " + shortest_text(*ev.energy_eV) + " (an event deposits one energy)";
      }
      ev.energy_eV = energy;
    }
    ev.particles.push_back(p);
  }
  // The caller's events are replaced only here, after the last row has passed; a fault before this
  // leaves them as they were, though digest is already set.
  events.clear();
  for (auto& [n, ev] : by_number) events.push_back(std::move(ev));
  return {};
}

std::string read_target_file(const std::string& path, std::vector<CylinderRow>& rows) {
  Table t;
  if (std::string e = read_table(path, t, nullptr); !e.empty()) return e;
  std::map<std::string, int> col;
  // This order fixes the meaning of v below: 0 to 2 the centre, 3 to 5 the axis, 6 the radius, 7
  // the half length. A column added here needs a larger v too.
  const std::vector<std::string> numbers = {"x_nm", "y_nm", "z_nm", "axis_x", "axis_y", "axis_z", "radius_nm",
                                            "half_length_nm"};
  if (std::string e = column_indices(path, t, numbers, {"name"}, col); !e.empty()) return e;
  // Rows go straight to the caller from here on, so a fault in a later row leaves the cylinders
  // before it in place; they are complete only when the result is empty.
  rows.clear();
  for (const auto& [line, f] : t.rows) {
    double v[8] = {};
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      if (std::string e = number_of(path, line, numbers[k], f[static_cast<std::size_t>(col[numbers[k]])], v[k]);
          !e.empty()) {
        return e;
      }
    }
    CylinderRow r;
    if (col["name"] >= 0) {
      r.name = f[static_cast<std::size_t>(col["name"])];
      if (std::string e = name_problem(r.name); !e.empty()) return at_line(path, line) + "name: " + e;
    }
    r.shape.centre = {metres_of_nm(v[0]), metres_of_nm(v[1]), metres_of_nm(v[2])};
    r.shape.axis = {v[3], v[4], v[5]};
    if (std::string e = unit_axis(r.shape.axis); !e.empty()) return at_line(path, line) + "axis: " + e;
    if (!(v[6] > 0.0)) return at_line(path, line) + "radius_nm: " + shortest_text(v[6]) + " is not a radius above 0";
    if (!(v[7] > 0.0)) {
      return at_line(path, line) + "half_length_nm: " + shortest_text(v[7]) + " is not a length above 0";
    }
    r.shape.radius = metres_of_nm(v[6]);
    r.shape.half_length = metres_of_nm(v[7]);
    rows.push_back(std::move(r));
  }
  return {};
}

}  // namespace radsim::chem
