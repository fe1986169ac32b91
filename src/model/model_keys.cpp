#include "model/model_keys.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/decimal_text.hpp"
#include "records/records.hpp"

namespace radsim {

namespace {

// How a given value is shown in a message: as the user wrote it.
std::string shown(const KeyValue& value) {
  if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) return "\"" + t->text + "\"";
  return toml_text(value);
}

std::string type_problem(const KeyValue& value, const char* wanted) {
  return shown(value) + " is not " + wanted;
}

// Whether a text is written as a whole number, whatever its size.
bool written_whole(const KeyValue& value) {
  const auto* t = std::get_if<KeyValue::Text>(&value.v);
  if (t == nullptr) return false;
  const std::string& s = t->text;
  const std::size_t digits = !s.empty() && s[0] == '-' ? 1 : 0;
  return s.size() > digits && s.find_first_not_of("0123456789", digits) == std::string::npos;
}

// What is wrong with a value that is no whole number in lo..hi, or "".
std::string whole_problem(const KeyValue& value, const std::optional<int64_t>& v, int64_t lo, int64_t hi,
                          const std::string& why_hi = "") {
  const std::string reason = why_hi.empty() ? "" : ", " + why_hi;
  if (!v && written_whole(value)) {
    const std::string& text = std::get<KeyValue::Text>(value.v).text;
    return text[0] == '-' ? text + " is below " + std::to_string(lo) : text + " is above " + std::to_string(hi) + reason;
  }
  if (!v) return shown(value) + " is not a whole number";
  if (*v < lo) return std::to_string(*v) + " is below " + std::to_string(lo);
  if (*v > hi) return std::to_string(*v) + " is above " + std::to_string(hi) + reason;
  return {};
}

// A whole number from a typed value or a text.
std::optional<int64_t> whole_of(const KeyValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value.v)) return *i;
  if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) return parse_whole(t->text);
  return std::nullopt;
}

// A finite number from a typed value or a text; whole numbers count.
std::optional<double> real_of(const KeyValue& value) {
  if (const auto* d = std::get_if<double>(&value.v)) {
    if (!std::isfinite(*d)) return std::nullopt;
    return *d;
  }
  if (const auto* i = std::get_if<int64_t>(&value.v)) return static_cast<double>(*i);
  if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) return parse_decimal(t->text);
  return std::nullopt;
}

// A word ("none", "single") from a string or a text, without quotes.
std::optional<std::string> word_of(const KeyValue& value) {
  if (const auto* s = std::get_if<std::string>(&value.v)) return *s;
  if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) {
    std::string w = t->text;
    if (w.size() >= 2 && ((w.front() == '"' && w.back() == '"') || (w.front() == '\'' && w.back() == '\''))) {
      w = w.substr(1, w.size() - 2);
    }
    return w;
  }
  return std::nullopt;
}

// What a real value must be: its lower bound and what it is, for messages.
enum class Bound { non_negative, positive, probability };

// The problem of a value outside its bound, with the reason the bound is
// there ("a rate constant cannot be negative").
std::string bound_problem(double v, Bound bound, const std::string& reason) {
  switch (bound) {
    case Bound::non_negative:
      if (v < 0.0) return shortest_text(v) + " is negative: " + reason;
      break;
    case Bound::positive:
      if (!(v > 0.0)) return shortest_text(v) + " is not positive: " + reason;
      break;
    case Bound::probability:
      if (!(v >= 0.0 && v <= 1.0)) return shortest_text(v) + " is outside 0..1: " + reason;
      break;
  }
  return {};
}

template <class Ref>
ModelKey whole_key(std::string name, std::string help, Ref ref, int64_t lo, int64_t hi, std::string why_hi = "") {
  ModelKey k;
  k.name = std::move(name);
  k.help = std::move(help);
  k.set = [ref, lo, hi, why_hi](Model& m, const KeyValue& value) -> std::string {
    const std::optional<int64_t> v = whole_of(value);
    if (std::string problem = whole_problem(value, v, lo, hi, why_hi); !problem.empty()) return problem;
    ref(m) = static_cast<int32_t>(*v);
    return {};
  };
  k.get = [ref](const Model& m) { return KeyValue{static_cast<int64_t>(ref(const_cast<Model&>(m)))}; };
  return k;
}

template <class Ref>
ModelKey real_key(std::string name, std::string unit, std::string help, Ref ref, Bound bound, std::string reason) {
  ModelKey k;
  k.name = std::move(name);
  k.unit = std::move(unit);
  k.help = std::move(help);
  k.set = [ref, bound, reason](Model& m, const KeyValue& value) -> std::string {
    const std::optional<double> v = real_of(value);
    if (!v) return type_problem(value, "a finite number");
    if (std::string p = bound_problem(*v, bound, reason); !p.empty()) return p;
    ref(m) = *v;
    return {};
  };
  k.get = [ref](const Model& m) { return KeyValue{ref(const_cast<Model&>(m))}; };
  return k;
}

template <class Ref>
ModelKey bool_key(std::string name, std::string help, Ref ref) {
  ModelKey k;
  k.name = std::move(name);
  k.help = std::move(help);
  k.set = [ref](Model& m, const KeyValue& value) -> std::string {
    if (const auto* b = std::get_if<bool>(&value.v)) {
      ref(m) = *b;
      return {};
    }
    if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) {
      if (t->text == "yes" || t->text == "true") return ref(m) = true, std::string();
      if (t->text == "no" || t->text == "false") return ref(m) = false, std::string();
      return type_problem(value, "true or false (yes or no)");
    }
    if (std::holds_alternative<std::string>(value.v)) {
      // A run file's string: the file holds a TOML boolean, unquoted.
      return type_problem(value, "a boolean: write true or false, without quotes");
    }
    return type_problem(value, "true or false");
  };
  k.get = [ref](const Model& m) { return KeyValue{ref(const_cast<Model&>(m))}; };
  return k;
}

// The species and pair tables of a run file: [species.electron], ...
struct Named {
  const char* key;
  const char* said;
  std::size_t index;
};
constexpr Named kSpecies[] = {{"electron", "the hydrated electron", 1}, {"oh", "the OH radical", 2}, {"h3o", "H3O+", 3}};
constexpr Named kPairs[] = {{"electron_oh", "the electron and OH", 2}, {"electron_h3o", "the electron and H3O+", 3}};

std::vector<ModelKey> build_keys() {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  std::vector<ModelKey> keys;
  const auto add = [&keys](ModelKey k, bool decides = true) {
    k.decides_results = decides;
    keys.push_back(std::move(k));
  };

  add(whole_key("run.trials", "trials in the run", [](Model& m) -> int32_t& { return m.run.trials; }, 0, kMax));
  add(whole_key("run.steps", "time steps per trial, step 1 the contact check alone",
                [](Model& m) -> int32_t& { return m.run.steps; }, 0, kSurvCapacity,
                "the capacity of the survival table"));
  add(whole_key("run.report_every", "stride in steps of the survival report (step 1 and every multiple)",
                [](Model& m) -> int32_t& { return m.run.report_every; }, 1, kMax));
  add(real_key("run.time_step_s", "s", "length of a time step",
               [](Model& m) -> double& { return m.run.time_step_s; }, Bound::positive, "a time step must be longer than 0"));
  add(real_key("run.first_time_s", "s", "time of step 1 after the ionisation; step t is at (t - 1) * time_step_s + first_time_s",
               [](Model& m) -> double& { return m.run.first_time_s; }, Bound::non_negative, "the first step cannot come before the ionisation"));
  {
    ModelKey k;
    k.name = "run.streams";
    k.help = "random streams: \"single\", one stream through the whole run (the programs' own), or \"per-trial\", every trial its own stream keyed by run.seed";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      const std::optional<std::string> w = word_of(value);
      if (w && *w == "single") return m.run.streams = Streams::single, std::string();
      if (w && *w == "per-trial") return m.run.streams = Streams::per_trial, std::string();
      return shown(value) + " is not \"single\" or \"per-trial\"";
    };
    k.get = [](const Model& m) {
      return KeyValue{std::string(m.run.streams == Streams::per_trial ? "per-trial" : "single")};
    };
    add(std::move(k));
  }
  {
    ModelKey k;
    k.name = "run.seed";
    k.help = "key of the per-trial streams, an unsigned 64-bit integer (a string above 2^63 - 1); the single stream ignores it";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      if (const auto* i = std::get_if<int64_t>(&value.v); i && *i >= 0) return m.run.seed = static_cast<uint64_t>(*i), std::string();
      const std::optional<std::string> w = word_of(value);
      if (w && !w->empty() && w->front() != '+' && w->front() != '-') {
        uint64_t s = 0;
        const auto [p, ec] = std::from_chars(w->data(), w->data() + w->size(), s);
        if (ec == std::errc() && p == w->data() + w->size()) return m.run.seed = s, std::string();
      }
      return type_problem(value, "an unsigned 64-bit integer");
    };
    k.get = [](const Model& m) {
      if (m.run.seed <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return KeyValue{static_cast<int64_t>(m.run.seed)};
      }
      return KeyValue{std::to_string(m.run.seed)};
    };
    add(std::move(k));
  }

  for (const Named& s : kSpecies) {
    const std::size_t i = s.index;
    const std::string prefix = std::string("species.") + s.key + ".";
    add(real_key(prefix + "diffusion_m2_per_s", "m²/s",
                 std::string("diffusion coefficient of ") + s.said +
                     (i < 3 ? ", divided by target.slowing inside the target" : ""),
                 [i](Model& m) -> double& { return m.species[i].diffusion_m2_per_s; }, Bound::non_negative,
                 "a diffusion coefficient cannot be negative"));
    ModelKey q;
    q.name = prefix + "charge";
    q.unit = "e";
    q.help = std::string("charge number of ") + s.said +
             "; charged pairs drift towards (opposite charges) or away from (like charges) each other";
    q.set = [i](Model& m, const KeyValue& value) -> std::string {
      const std::optional<int64_t> v = whole_of(value);
      if (!v && !written_whole(value)) return type_problem(value, "a whole number");
      if (!v || *v < -10 || *v > 10) return (v ? std::to_string(*v) : std::get<KeyValue::Text>(value.v).text) + " is outside -10..10";
      m.species[i].charge = static_cast<int32_t>(*v);
      return {};
    };
    q.get = [i](const Model& m) { return KeyValue{static_cast<int64_t>(m.species[i].charge)}; };
    add(std::move(q));
  }

  for (const Named& p : kPairs) {
    const std::size_t j = p.index;
    const std::string prefix = std::string("reactions.") + p.key + ".";
    const auto pair_real = [&](const char* leaf, const char* unit, std::string help, double Model::Pair::*field,
                               Bound bound, const char* reason) {
      add(real_key(prefix + leaf, unit, std::move(help),
                   [j, field](Model& m) -> double& { return m.reactions[j].*field; }, bound, reason));
    };
    pair_real("radius_nm", "nm", std::string("reaction radius of ") + p.said + " (distances up to it are a contact)",
              &Model::Pair::radius_nm, Bound::positive, "a reaction radius must be above 0");
    pair_real("probability", "", std::string("probability that ") + p.said + " react at the first contact of an encounter",
              &Model::Pair::probability, Bound::probability, "a reaction probability lies in 0..1");
    pair_real("release_margin_nm", "nm",
              std::string("an encounter of ") + p.said + " ends once their distance exceeds radius_nm + release_margin_nm",
              &Model::Pair::release_margin_nm, Bound::non_negative,
              "a negative margin would end an encounter inside the reaction radius");
  }

  add(real_key("start.site_offset_nm", "nm", "distance of the ionisation site, where OH and H3O+ start, from the target axis",
               [](Model& m) -> double& { return m.start.site_offset_nm; }, Bound::non_negative,
               "a distance from the target axis cannot be negative"));
  {
    // Any whole number is a mode, as --dist-mode has always taken one: 2, 3
    // and 4 choose a table, every other the fixed radius, which is kept as
    // mode 1 (so runs of 1 and of 7 are one model).
    ModelKey k = whole_key("start.distance_mode", kDistanceModeRule,
                           [](Model& m) -> int32_t& { return m.start.distance_mode; },
                           std::numeric_limits<int32_t>::min(), kMax);
    k.set = [whole = k.set](Model& m, const KeyValue& value) -> std::string {
      if (std::string problem = whole(m, value); !problem.empty()) return problem;
      if (m.start.distance_mode < 2 || m.start.distance_mode > 4) m.start.distance_mode = 1;
      return {};
    };
    add(std::move(k));
  }
  add(real_key("start.fixed_radius_nm", "nm", "initial distance of the electron from the site in distance mode 1",
               [](Model& m) -> double& { return m.start.fixed_radius_nm; }, Bound::positive, "a radius must be above 0"));
  add(real_key("start.contact_distance_nm", "nm",
               "the electron and H3O+ recombine at step 1 when they start this close or closer",
               [](Model& m) -> double& { return m.start.contact_distance_nm; }, Bound::non_negative, "a distance cannot be negative"));
  {
    ModelKey k;
    k.name = "start.table_file";
    k.unit = "path";
    k.help = "the table of initial distances of distance mode 4 (radius, five ignored values, weight per record)";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      const auto* s = std::get_if<std::string>(&value.v);
      const auto* t = std::get_if<KeyValue::Text>(&value.v);
      if (s == nullptr && t == nullptr) return type_problem(value, "a file name");
      const std::string path = s != nullptr ? *s : *word_of(value);
      if (path.empty()) return "an empty file name";
      m.start.table_file = path;
      return {};
    };
    k.get = [](const Model& m) { return KeyValue{m.start.table_file}; };
    add(std::move(k), false);
  }

  add(real_key("target.radius_nm", "nm", "radius of the target cylinder on the z axis",
               [](Model& m) -> double& { return m.target.radius_nm; }, Bound::positive, "a radius must be above 0"));
  add(real_key("target.half_length_nm", "nm", "the target reaches from z = -half_length_nm to z = +half_length_nm",
               [](Model& m) -> double& { return m.target.half_length_nm; }, Bound::positive, "a length must be above 0"));
  add(real_key("target.slowing", "", "the electron and OH diffuse this many times more slowly inside the target (1: not at all)",
               [](Model& m) -> double& { return m.target.slowing; }, Bound::positive, "diffusion is divided by it (1: not slowed)"));
  add(real_key("target.rate_electron_per_s", "1/s", "first-order rate of the electron's reaction inside the target",
               [](Model& m) -> double& { return m.target.rate_electron_per_s; }, Bound::non_negative, "a rate constant cannot be negative"));
  add(real_key("target.rate_oh_per_s", "1/s", "first-order rate of OH's reaction inside the target",
               [](Model& m) -> double& { return m.target.rate_oh_per_s; }, Bound::non_negative, "a rate constant cannot be negative"));

  {
    ModelKey k;
    k.name = "scavenging.rate_per_s";
    k.unit = "1/s";
    k.help = "first-order rate of OH's scavenging outside the target, or \"none\" for no scavenging test at all (a rate of 0 keeps the test and its draw)";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      if (word_of(value) == std::optional<std::string>("none")) return m.scavenging = {false, 0.0}, std::string();
      const std::optional<double> v = real_of(value);
      if (!v) return type_problem(value, "a finite number or \"none\"");
      if (std::string e = bound_problem(*v, Bound::non_negative, "a rate constant cannot be negative"); !e.empty()) return e;
      m.scavenging = {true, *v};
      return {};
    };
    k.get = [](const Model& m) {
      return m.scavenging.on ? KeyValue{m.scavenging.rate_per_s} : KeyValue{std::string("none")};
    };
    add(std::move(k));
  }

  {
    ModelKey k;
    k.name = "medium.permittivity";
    k.help = "relative permittivity that screens the Coulomb drift: \"time-dependent\" (that of water, from 2 to about 80 within tens of ps), a number (constant), or \"none\" (no drift)";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      const std::optional<std::string> w = word_of(value);
      if (w && *w == "time-dependent") return m.medium.permittivity = Permittivity::time_dependent, m.medium.relative_permittivity = 0.0, std::string();
      if (w && *w == "none") return m.medium.permittivity = Permittivity::none, m.medium.relative_permittivity = 0.0, std::string();
      const std::optional<double> v = real_of(value);
      if (!v) return type_problem(value, "\"time-dependent\", \"none\" or a finite number");
      if (std::string e = bound_problem(*v, Bound::positive, "a relative permittivity must be above 0"); !e.empty()) return e;
      m.medium.permittivity = Permittivity::constant;
      m.medium.relative_permittivity = *v;
      return {};
    };
    k.get = [](const Model& m) {
      switch (m.medium.permittivity) {
        case Permittivity::constant: return KeyValue{m.medium.relative_permittivity};
        case Permittivity::none: return KeyValue{std::string("none")};
        case Permittivity::time_dependent: break;
      }
      return KeyValue{std::string("time-dependent")};
    };
    add(std::move(k));
  }
  add(real_key("medium.thermal_energy_J", "J", "thermal energy kB T of the Coulomb drift",
               [](Model& m) -> double& { return m.medium.thermal_energy_J; }, Bound::positive, "a thermal energy must be above 0"));

  add(bool_key("output.distance_files", "write the distance files rd12_001.out and rd13_001.out",
               [](Model& m) -> bool& { return m.output.distance_files; }),
      false);
  {
    ModelKey k;
    k.name = "output.snapshot_times_ps";
    k.unit = "ps";
    k.help = "the ten times of the distance histograms, increasing, each the time of a step from step 2 on";
    k.set = [](Model& m, const KeyValue& value) -> std::string {
      std::vector<KeyValue> items;
      if (const auto* list = std::get_if<std::vector<KeyValue>>(&value.v)) {
        items = *list;
      } else if (const auto* t = std::get_if<KeyValue::Text>(&value.v)) {
        std::string text = t->text;
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
        std::size_t at = 0;
        while (at <= text.size()) {
          const std::size_t comma = std::min(text.find(',', at), text.size());
          std::string item = text.substr(at, comma - at);
          item.erase(0, item.find_first_not_of(' '));
          item.erase(item.find_last_not_of(' ') + 1);
          items.push_back(KeyValue{KeyValue::Text{item}});
          at = comma + 1;
        }
      } else {
        return type_problem(value, "a list of ten times in ps");
      }
      if (items.size() != kSnapshotCount) {
        return shown(value) + " holds " + std::to_string(items.size()) + " times, not ten";
      }
      std::array<double, kSnapshotCount> times{};
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::optional<double> v = real_of(items[k]);
        if (!v) return type_problem(items[k], "a time in ps");
        if (!(*v > 0.0)) return shortest_text(*v) + " ps is not a positive time";
        if (k > 0 && !(*v > times[k - 1])) {
          return "the times must increase: " + shortest_text(*v) + " ps follows " + shortest_text(times[k - 1]) + " ps";
        }
        times[k] = *v;
      }
      m.output.snapshot_times_ps = times;
      return {};
    };
    k.get = [](const Model& m) {
      std::vector<KeyValue> items;
      for (double t : m.output.snapshot_times_ps) items.push_back(KeyValue{t});
      return KeyValue{std::move(items)};
    };
    add(std::move(k));
  }
  add(real_key("output.bin_width_nm", "nm", "width of the bins of the distance histograms, the first from 0",
               [](Model& m) -> double& { return m.output.bin_width_nm; }, Bound::positive, "a bin width must be above 0"));
  add(whole_key("output.bins", "number of bins of the distance histograms (a distance file has one line more)",
                [](Model& m) -> int32_t& { return m.output.bins; }, 1, 1000000));
  return keys;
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
  if (a.base != b.base) return differs("base", "\"" + a.base + "\"", "\"" + b.base + "\"");
  // The single stream ignores the seed.
  const bool seeded = a.run.streams == Streams::per_trial || b.run.streams == Streams::per_trial;
  for (const ModelKey& k : model_keys()) {
    if (!k.decides_results || (k.name == "run.seed" && !seeded)) continue;
    const KeyValue va = k.get(a), vb = k.get(b);
    if (!same_value(va, vb)) return differs(k.name, toml_text(va), toml_text(vb));
  }
  return {};
}

}  // namespace radsim
