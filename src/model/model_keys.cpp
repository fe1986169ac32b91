#include "model/model_keys.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "model/chemistry_file.hpp"
#include "model/chemistry_keys.hpp"
#include "model/decimal_text.hpp"
#include "model/key_table.hpp"

namespace radsim {

namespace {

// Every key, section after section in the order of a run file.
std::vector<ModelKey> build_keys() {
  std::vector<ModelKey> all;
  for (std::vector<ModelKey> (*section)() :
       {keys::run_keys, keys::species_keys, keys::reaction_keys, keys::start_keys, keys::target_keys,
        keys::scavenging_keys, keys::medium_keys, keys::output_keys}) {
    for (ModelKey& k : section()) all.push_back(std::move(k));
  }
  return all;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<ModelKey>& model_keys() {
  static const std::vector<ModelKey> keys = build_keys();
  return keys;
}

const ModelKey* find_model_key(const std::string& name) {
  for (const ModelKey& k : model_keys()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

std::string nearest_model_key(const std::string& name) {
  // The distance to the whole key, and to its last part alone (a key given
  // without its table).
  std::string best;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (const ModelKey& k : model_keys()) {
    const std::string leaf = k.name.substr(k.name.rfind('.') + 1);
    const std::size_t d = std::min(edit_distance(name, k.name), edit_distance(name, leaf) + 1);
    if (d < best_distance) {
      best_distance = d;
      best = k.name;
    }
  }
  return best;
}

namespace {

// The tables that hold keys ("run", "species", "species.electron", ...),
// in the order of a run file.
std::vector<std::string> key_tables() {
  std::vector<std::string> tables;
  for (const ModelKey& k : model_keys()) {
    for (std::size_t dot = k.name.find('.'); dot != std::string::npos; dot = k.name.find('.', dot + 1)) {
      const std::string table = k.name.substr(0, dot);
      if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    }
  }
  return tables;
}

// "target.radius_nm, target.half_length_nm, ...": the keys in a table.
std::string keys_in(const std::string& table) {
  std::string list;
  for (const ModelKey& k : model_keys()) {
    if (k.name.compare(0, table.size() + 1, table + ".") == 0) list += (list.empty() ? "" : ", ") + k.name;
  }
  return list;
}

}  // namespace

std::string unknown_key_problem(const std::string& name) {
  const std::vector<std::string> tables = key_tables();
  if (std::find(tables.begin(), tables.end(), name) != tables.end()) {
    return "\"" + name + "\" is a table of keys, not a key: set one of them (" + keys_in(name) + ")";
  }
  // A table's name mistyped (a letter or two) is nearer to it than to any key.
  const std::string key = nearest_model_key(name);
  const std::string leaf = key.substr(key.rfind('.') + 1);
  const std::size_t key_distance = std::min(edit_distance(name, key), edit_distance(name, leaf) + 1);
  std::string table;
  std::size_t table_distance = std::numeric_limits<std::size_t>::max();
  for (const std::string& t : tables) {
    if (const std::size_t d = edit_distance(name, t); d < table_distance) {
      table_distance = d;
      table = t;
    }
  }
  if (table_distance < key_distance && table_distance <= 2) {
    return "unknown key \"" + name + "\" (nearest known table: " + table + ", with " + keys_in(table) + ")";
  }
  return "unknown key \"" + name + "\" (nearest known key: " + key + ")";
}

std::string set_model_key(Model& m, const std::string& name, const KeyValue& value) {
  // A chemistry's keys are those of its written form (chemistry_file.hpp).
  if (m.chemistry || chem::is_chemistry_key_name(name)) return set_chemistry_key(m, name, value);
  const ModelKey* k = find_model_key(name);
  if (k == nullptr) return unknown_key_problem(name);
  if (std::string problem = k->set(m, value); !problem.empty()) return name + ": " + problem;
  return {};
}

std::string set_model_assignment(Model& m, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) return "\"" + assignment + "\" is not KEY=VALUE";
  std::string key = assignment.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  std::string text = assignment.substr(eq + 1);
  text.erase(0, text.find_first_not_of(' '));
  return set_model_key(m, key, KeyValue{KeyValue::Text{text}});
}

std::string toml_text(const KeyValue& value) {
  struct Writer {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return float_text(d); }
    std::string operator()(const std::string& s) const {
      std::string out = "\"";
      for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
      }
      return out + "\"";
    }
    std::string operator()(const std::vector<KeyValue>& items) const {
      std::string out = "[";
      for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + toml_text(items[i]);
      return out + "]";
    }
    std::string operator()(const KeyValue::Text& t) const { return t.text; }
  };
  return std::visit(Writer{}, value.v);
}

bool same_value(const KeyValue& a, const KeyValue& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* x = std::get_if<double>(&a.v)) {
    return std::bit_cast<uint64_t>(*x) == std::bit_cast<uint64_t>(std::get<double>(b.v));
  }
  if (const auto* x = std::get_if<std::vector<KeyValue>>(&a.v)) {
    const auto& y = std::get<std::vector<KeyValue>>(b.v);
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same_value((*x)[i], y[i])) return false;
    }
    return true;
  }
  return toml_text(a) == toml_text(b);
}

std::string first_model_difference(const Model& a, const Model& b, const std::string& name_a,
                                   const std::string& name_b) {
  const auto differs = [&](const std::string& key, const std::string& va, const std::string& vb) {
    return key + " differs (" + va + " in " + name_a + ", " + vb + " in " + name_b + ")";
  };
  if (a.chemistry || b.chemistry) return first_chemistry_difference(a, b, name_a, name_b);
  if (a.base != b.base) return differs("base", "\"" + a.base + "\"", "\"" + b.base + "\"");
  for (const ModelKey& k : model_keys()) {
    if (!k.decides_results || (k.read_by && !k.read_by(a) && !k.read_by(b))) continue;
    const KeyValue va = k.get(a), vb = k.get(b);
    if (!same_value(va, vb)) return differs(k.name, toml_text(va), toml_text(vb));
  }
  return {};
}

}  // namespace radsim
