// The named parameters of the model: one entry per key ("target.radius_nm"),
// with its unit, one line on what it does, and how a value is read, checked
// and written. Run files, --set, the options of radsim run, run summaries,
// run records and the Python module all go through this one table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/model.hpp"

namespace radsim {

// A value as a source gives it: a run file or a JSON record gives it typed,
// --set as text (KeyValue::Text), which the key reads by its own type.
struct KeyValue {
  struct Text {
    std::string text;
  };
  std::variant<bool, int64_t, double, std::string, std::vector<KeyValue>, Text> v;
};

struct ModelKey {
  std::string name;     // dotted, as in a run file: "species.oh.diffusion_m2_per_s"
  std::string unit;     // "m2/s", "nm", "1/s", "" ...
  std::string help;     // one line on what it does
  // Sets the key from a value; "" or the problem, which does not repeat the
  // key's name ("-1 is negative: a rate cannot be negative").
  std::function<std::string(Model&, const KeyValue&)> set;
  // The value, typed (never KeyValue::Text): what a run file, a summary or
  // a run record holds, and what reads back through set to the same value.
  std::function<KeyValue(const Model&)> get;
  // Whether the key decides the results of a run (a run's output paths and
  // its table's file name do not: the table's contents are compared instead).
  bool decides_results = true;
  // Whether a run of the model reads the key at all; empty: every run does.
  // A key that neither of two models reads does not tell them apart: the
  // seed in the single stream, adaptive stepping's bounds with fixed
  // stepping (docs/MODEL.md).
  std::function<bool(const Model&)> read_by = nullptr;
};

// The rule of start.distance_mode (and --dist-mode), as the help of both
// and docs/MODEL.md state it.
inline constexpr const char* kDistanceModeRule =
    "initial distance of the electron from the site: 2 Gaussian-type table, 3 exponential-type table, 4 the "
    "table in start.table_file, any other whole number the fixed radius start.fixed_radius_nm (kept as 1)";

// Every key, in the order of a run file.
const std::vector<ModelKey>& model_keys();

// The key of that name, or null.
const ModelKey* find_model_key(const std::string& name);

// The edit distance of two names (insertions, deletions and changes of
// one character), for the nearest known key of a message.
std::size_t edit_distance(const std::string& a, const std::string& b);

// The known key nearest to a name that is none (for "did you mean").
std::string nearest_model_key(const std::string& name);

// What is said of a name that is no key: "unknown key \"NAME\" (nearest
// known key: ...)".
std::string unknown_key_problem(const std::string& name);

// Sets `name` from `value`: "" or a message "name: problem" (or "unknown
// key ... (nearest known key: ...)").
std::string set_model_key(Model& m, const std::string& name, const KeyValue& value);

// "KEY=VALUE" of --set: "" or the message.
std::string set_model_assignment(Model& m, const std::string& assignment);

// The value as the text of a TOML value ("0.72", "\"none\"", "[5.0, 30.0]",
// "true"): for a double the shortest text that reads back to it.
std::string toml_text(const KeyValue& value);

// Whether two typed values are the same (doubles to the bit).
bool same_value(const KeyValue& a, const KeyValue& b);

// The first key that decides results, is read by a run of a or of b and
// differs between them, as "key differs (A in name_a, B in name_b)"; ""
// when none does.
std::string first_model_difference(const Model& a, const Model& b, const std::string& name_a,
                                   const std::string& name_b);

}  // namespace radsim
