// The makers of the keys of one field of a type (a whole number, a real
// number, a flag): each reads and writes its field through an accessor
// (model_fields.hpp) that gives a reference into a Model and a const one
// into a const Model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/key_value_reading.hpp"
#include "model/model_keys.hpp"

namespace radsim::keys {

// A key whose field is an int32_t in lo..hi; why_hi, when given, follows
// the message of a value above hi.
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
  k.get = [ref](const Model& m) { return KeyValue{static_cast<int64_t>(ref(m))}; };
  return k;
}

// A key whose field is a double within its bound, `reason` saying why.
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
  k.get = [ref](const Model& m) { return KeyValue{ref(m)}; };
  return k;
}

// A key whose field is a bool: true or false, as text also yes or no.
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
  k.get = [ref](const Model& m) { return KeyValue{ref(m)}; };
  return k;
}

// The key marked as one that does not decide the results of a run.
inline ModelKey not_deciding(ModelKey k) {
  k.decides_results = false;
  return k;
}

}  // namespace radsim::keys
