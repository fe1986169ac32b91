#include "model/model_json.hpp"

#include <limits>

#include "model/chemistry_json.hpp"
#include "model/model_keys.hpp"

namespace radsim {

namespace {

template <class J>
J value_json(const KeyValue& v) {
  if (const auto* b = std::get_if<bool>(&v.v)) return J(*b);
  if (const auto* i = std::get_if<int64_t>(&v.v)) return J(*i);
  if (const auto* d = std::get_if<double>(&v.v)) return J(*d);
  if (const auto* s = std::get_if<std::string>(&v.v)) return J(*s);
  J items = J::array();
  for (const KeyValue& item : std::get<std::vector<KeyValue>>(v.v)) items.push_back(value_json<J>(item));
  return items;
}

template <class J>
std::optional<KeyValue> json_value(const J& j) {
  if (j.is_boolean()) return KeyValue{j.template get<bool>()};
  if (j.is_number_unsigned()) {
    const auto u = j.template get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return KeyValue{std::to_string(u)};
    return KeyValue{static_cast<int64_t>(u)};
  }
  if (j.is_number_integer()) return KeyValue{j.template get<int64_t>()};
  if (j.is_number_float()) return KeyValue{j.template get<double>()};
  if (j.is_string()) return KeyValue{j.template get<std::string>()};
  if (j.is_array()) {
    std::vector<KeyValue> items;
    for (const J& item : j) {
      std::optional<KeyValue> v = json_value(item);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return KeyValue{std::move(items)};
  }
  return std::nullopt;
}

// Every leaf of the object as (dotted key, value), in document order.
template <class J>
std::string leaves(const J& j, const std::string& prefix, Model& m) {
  if (!j.is_object()) return (prefix.empty() ? std::string("the model") : prefix) + " is not an object";
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
    if (prefix.empty() && key == "base") continue;
    if (it->is_object()) {
      if (std::string e = leaves(*it, key, m); !e.empty()) return e;
      continue;
    }
    const std::optional<KeyValue> v = json_value(*it);
    if (!v) return key + ": a value of no known type";
    if (std::string e = set_model_key(m, key, *v); !e.empty()) return e;
  }
  return {};
}

template <class J>
std::string read_model(const J& j, Model& m) {
  if (j.is_object() && j.contains("chemistry")) return chemistry_from_json(j, m);
  if (!j.is_object() || !j.contains("base") || !j.at("base").is_string()) return "the model names no base variant";
  const std::string base = j.at("base").template get<std::string>();
  const std::optional<Variant> v = variant_by_name(base);
  if (!v) return "base: unknown variant \"" + base + "\" (far, mid or near)";
  Model out = Model::for_variant(*v);
  if (std::string e = leaves(j, "", out); !e.empty()) return e;
  // Not checked across keys: a record holds the model as it ran, or a
  // sweep's base, which each point changes; what runs is checked then.
  m = std::move(out);
  return {};
}

}  // namespace

nlohmann::ordered_json model_json(const Model& m) {
  using J = nlohmann::ordered_json;
  if (m.chemistry) return chemistry_json(m);
  J j;
  j["base"] = m.base;
  for (const ModelKey& k : model_keys()) {
    // "species.oh.charge" goes to j["species"]["oh"]["charge"].
    J* at = &j;
    std::size_t from = 0;
    for (std::size_t dot = k.name.find('.'); dot != std::string::npos; dot = k.name.find('.', from)) {
      at = &(*at)[k.name.substr(from, dot - from)];
      from = dot + 1;
    }
    (*at)[k.name.substr(from)] = value_json<J>(k.get(m));
  }
  return j;
}

std::string model_from_json(const nlohmann::ordered_json& j, Model& m) { return read_model(j, m); }
std::string model_from_json(const nlohmann::json& j, Model& m) { return read_model(j, m); }

}  // namespace radsim
