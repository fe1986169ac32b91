// [start] and [target]: where a trial's species start, and the target
// cylinder they can react in.
#include <limits>

#include "model/key_makers.hpp"
#include "model/key_table.hpp"
#include "model/model_fields.hpp"

namespace radsim::keys {

namespace {

std::string set_table_file(Model& m, const KeyValue& value) {
  const auto* s = std::get_if<std::string>(&value.v);
  const auto* t = std::get_if<KeyValue::Text>(&value.v);
  if (s == nullptr && t == nullptr) return type_problem(value, "a file name");
  const std::string path = s != nullptr ? *s : *word_of(value);
  if (path.empty()) return "an empty file name";
  m.start.table_file = path;
  return {};
}

KeyValue get_table_file(const Model& m) { return KeyValue{m.start.table_file}; }

}  // namespace

// Any whole number is a mode, as --dist-mode has always taken one: 2, 3
// and 4 choose a table, every other the fixed radius, which is kept as
// mode 1 (so runs of 1 and of 7 are one model).
ModelKey distance_mode_key() {
  ModelKey k = whole_key("start.distance_mode", kDistanceModeRule, Field{&Model::start, &Model::Start::distance_mode},
                         std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  k.set = [whole = k.set](Model& m, const KeyValue& value) -> std::string {
    if (std::string problem = whole(m, value); !problem.empty()) return problem;
    if (m.start.distance_mode < 2 || m.start.distance_mode > 4) m.start.distance_mode = 1;
    return {};
  };
  return k;
}

std::vector<ModelKey> start_keys() {
  return {
      real_key("start.site_offset_nm", "nm",
               "distance of the ionisation site, where OH and H3O+ start, from the target axis",
               Field{&Model::start, &Model::Start::site_offset_nm}, Bound::non_negative,
               "a distance from the target axis cannot be negative"),
      distance_mode_key(),
      real_key("start.fixed_radius_nm", "nm", "initial distance of the electron from the site in distance mode 1",
               Field{&Model::start, &Model::Start::fixed_radius_nm}, Bound::positive, "a radius must be above 0"),
      real_key("start.contact_distance_nm", "nm",
               "the electron and H3O+ recombine at step 1 when they start this close or closer",
               Field{&Model::start, &Model::Start::contact_distance_nm}, Bound::non_negative,
               "a distance cannot be negative"),
      not_deciding(ModelKey{
          "start.table_file", "path",
          "the table of initial distances of distance mode 4 (radius, five ignored values, weight per record)",
          set_table_file, get_table_file}),
  };
}

std::vector<ModelKey> target_keys() {
  return {
      real_key("target.radius_nm", "nm", "radius of the target cylinder on the z axis",
               Field{&Model::target, &Model::Target::radius_nm}, Bound::positive, "a radius must be above 0"),
      real_key("target.half_length_nm", "nm", "the target reaches from z = -half_length_nm to z = +half_length_nm",
               Field{&Model::target, &Model::Target::half_length_nm}, Bound::positive, "a length must be above 0"),
      real_key("target.slowing", "",
               "the electron and OH diffuse this many times more slowly inside the target (1: not at all)",
               Field{&Model::target, &Model::Target::slowing}, Bound::positive,
               "diffusion is divided by it (1: not slowed)"),
      real_key("target.rate_electron_per_s", "1/s", "first-order rate of the electron's reaction inside the target",
               Field{&Model::target, &Model::Target::rate_electron_per_s}, Bound::non_negative,
               "a rate constant cannot be negative"),
      real_key("target.rate_oh_per_s", "1/s", "first-order rate of OH's reaction inside the target",
               Field{&Model::target, &Model::Target::rate_oh_per_s}, Bound::non_negative,
               "a rate constant cannot be negative"),
  };
}

}  // namespace radsim::keys
