// [species.*] and [reactions.*]: how each species moves, and the encounter
// reactions of the electron with OH and with H3O+.
#include "model/key_makers.hpp"
#include "model/key_table.hpp"
#include "model/model_fields.hpp"

namespace radsim::keys {

namespace {

// A table of a run file: its name, how messages say it, and its index in
// Model::species or Model::reactions.
struct Named {
  const char* key;
  const char* said;
  std::size_t index;
};
constexpr Named kSpecies[] = {{"electron", "the hydrated electron", 1}, {"oh", "the OH radical", 2}, {"h3o", "H3O+", 3}};
constexpr Named kPairs[] = {{"electron_oh", "the electron and OH", 2}, {"electron_h3o", "the electron and H3O+", 3}};

// A charge number in -10..10.
ModelKey charge_key(std::string name, const Named& s) {
  const TableField charge{&Model::species, s.index, &Model::Species::charge};
  const auto set = [charge](Model& m, const KeyValue& value) -> std::string {
    const std::optional<int64_t> v = whole_of(value);
    if (!v && !written_whole(value)) return type_problem(value, "a whole number");
    if (!v || *v < -10 || *v > 10) {
      return (v ? std::to_string(*v) : std::get<KeyValue::Text>(value.v).text) + " is outside -10..10";
    }
    charge(m) = static_cast<int32_t>(*v);
    return {};
  };
  const auto get = [charge](const Model& m) { return KeyValue{static_cast<int64_t>(charge(m))}; };
  return ModelKey{std::move(name), "e",
                  std::string("charge number of ") + s.said +
                      "; charged pairs drift towards (opposite charges) or away from (like charges) each other",
                  set, get};
}

// "step-end" or "path".
std::string set_contact(Model& m, const KeyValue& value) {
  const std::optional<std::string> w = word_of(value);
  if (w && *w == "step-end") return m.contact = Contact::step_end, std::string();
  if (w && *w == "path") return m.contact = Contact::path, std::string();
  return shown(value) + " is not \"step-end\" or \"path\"";
}

KeyValue get_contact(const Model& m) { return KeyValue{std::string(m.contact == Contact::path ? "path" : "step-end")}; }

}  // namespace

std::vector<ModelKey> species_keys() {
  std::vector<ModelKey> keys;
  for (const Named& s : kSpecies) {
    const std::string prefix = std::string("species.") + s.key + ".";
    keys.push_back(real_key(prefix + "diffusion_m2_per_s", "m²/s",
                            std::string("diffusion coefficient of ") + s.said +
                                (s.index < 3 ? ", divided by target.slowing inside the target" : ""),
                            TableField{&Model::species, s.index, &Model::Species::diffusion_m2_per_s},
                            Bound::non_negative, "a diffusion coefficient cannot be negative"));
    keys.push_back(charge_key(prefix + "charge", s));
  }
  return keys;
}

std::vector<ModelKey> reaction_keys() {
  std::vector<ModelKey> keys;
  keys.push_back(ModelKey{"reactions.contact", "",
                          "where a pair's contact is looked for: \"step-end\", its separation at the ends of the "
                          "steps (the programs' rule), or \"path\", also a touch of the reaction sphere between "
                          "them, tested with the Brownian bridge of each step",
                          set_contact, get_contact});
  for (const Named& p : kPairs) {
    const std::string prefix = std::string("reactions.") + p.key + ".";
    const auto field = [&p](double Model::Pair::*member) { return TableField{&Model::reactions, p.index, member}; };
    keys.push_back(real_key(prefix + "radius_nm", "nm",
                            std::string("reaction radius of ") + p.said + " (distances up to it are a contact)",
                            field(&Model::Pair::radius_nm), Bound::positive, "a reaction radius must be above 0"));
    keys.push_back(real_key(prefix + "probability", "",
                            std::string("probability that ") + p.said + " react at the first contact of an encounter",
                            field(&Model::Pair::probability), Bound::probability,
                            "a reaction probability lies in 0..1"));
    keys.push_back(real_key(prefix + "release_margin_nm", "nm",
                            std::string("an encounter of ") + p.said +
                                " ends once their distance exceeds radius_nm + release_margin_nm",
                            field(&Model::Pair::release_margin_nm), Bound::non_negative,
                            "a negative margin would end an encounter inside the reaction radius"));
  }
  return keys;
}

}  // namespace radsim::keys
