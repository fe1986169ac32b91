// [scavenging] and [medium]: the water around the target, which scavenges
// OH and screens the Coulomb drift.
#include "model/key_makers.hpp"
#include "model/key_table.hpp"
#include "model/model_fields.hpp"

namespace radsim::keys {

namespace {

// A rate from 0 on, or "none" for no scavenging test.
std::string set_scavenging(Model& m, const KeyValue& value) {
  if (word_of(value) == std::optional<std::string>("none")) return m.scavenging = {false, 0.0}, std::string();
  const std::optional<double> v = real_of(value);
  if (!v) return type_problem(value, "a finite number or \"none\"");
  if (std::string e = bound_problem(*v, Bound::non_negative, "a rate constant cannot be negative"); !e.empty()) return e;
  m.scavenging = {true, *v};
  return {};
}

KeyValue get_scavenging(const Model& m) {
  return m.scavenging.on ? KeyValue{m.scavenging.rate_per_s} : KeyValue{std::string("none")};
}

// "time-dependent", "none" or a relative permittivity above 0.
std::string set_permittivity(Model& m, const KeyValue& value) {
  const std::optional<std::string> w = word_of(value);
  if (w && *w == "time-dependent") return m.medium.permittivity = Permittivity::time_dependent, m.medium.relative_permittivity = 0.0, std::string();
  if (w && *w == "none") return m.medium.permittivity = Permittivity::none, m.medium.relative_permittivity = 0.0, std::string();
  const std::optional<double> v = real_of(value);
  if (!v) return type_problem(value, "\"time-dependent\", \"none\" or a finite number");
  if (std::string e = bound_problem(*v, Bound::positive, "a relative permittivity must be above 0"); !e.empty()) return e;
  m.medium.permittivity = Permittivity::constant;
  m.medium.relative_permittivity = *v;
  return {};
}

KeyValue get_permittivity(const Model& m) {
  switch (m.medium.permittivity) {
    case Permittivity::constant: return KeyValue{m.medium.relative_permittivity};
    case Permittivity::none: return KeyValue{std::string("none")};
    case Permittivity::time_dependent: break;
  }
  return KeyValue{std::string("time-dependent")};
}

}  // namespace

std::vector<ModelKey> scavenging_keys() {
  return {
      ModelKey{"scavenging.rate_per_s", "1/s",
               "first-order rate of OH's scavenging outside the target, or \"none\" for no scavenging test at all "
               "(a rate of 0 keeps the test and its draw)",
               set_scavenging, get_scavenging},
  };
}

std::vector<ModelKey> medium_keys() {
  return {
      ModelKey{"medium.permittivity", "",
               "relative permittivity that screens the Coulomb drift: \"time-dependent\" (that of water, from 2 to "
               "about 80 within tens of ps), a number (constant), or \"none\" (no drift)",
               set_permittivity, get_permittivity},
      real_key("medium.thermal_energy_J", "J", "thermal energy kB T of the Coulomb drift",
               Field{&Model::medium, &Model::Medium::thermal_energy_J}, Bound::positive,
               "a thermal energy must be above 0"),
  };
}

}  // namespace radsim::keys
