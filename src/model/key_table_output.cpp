// [output]: the distance files and their histograms.
#include <array>

#include "model/decimal_text.hpp"
#include "model/key_list_value.hpp"
#include "model/key_makers.hpp"
#include "model/key_table.hpp"
#include "model/model_fields.hpp"

namespace radsim::keys {

namespace {

// Ten times in ps, positive and increasing.
std::string set_snapshot_times(Model& m, const KeyValue& value) {
  const std::optional<std::vector<KeyValue>> items = list_items(value);
  if (!items) return type_problem(value, "a list of ten times in ps");
  if (items->size() != kSnapshotCount) {
    return shown(value) + " holds " + std::to_string(items->size()) + " times, not ten";
  }
  std::array<double, kSnapshotCount> times{};
  for (std::size_t k = 0; k < items->size(); ++k) {
    const std::optional<double> v = real_of((*items)[k]);
    if (!v) return type_problem((*items)[k], "a time in ps");
    if (!(*v > 0.0)) return shortest_text(*v) + " ps is not a positive time";
    if (k > 0 && !(*v > times[k - 1])) {
      return "the times must increase: " + shortest_text(*v) + " ps follows " + shortest_text(times[k - 1]) + " ps";
    }
    times[k] = *v;
  }
  m.output.snapshot_times_ps = times;
  return {};
}

KeyValue get_snapshot_times(const Model& m) {
  std::vector<KeyValue> items;
  for (double t : m.output.snapshot_times_ps) items.push_back(KeyValue{t});
  return KeyValue{std::move(items)};
}

}  // namespace

std::vector<ModelKey> output_keys() {
  return {
      not_deciding(bool_key("output.distance_files", "write the distance files rd12_001.out and rd13_001.out",
                            Field{&Model::output, &Model::Output::distance_files})),
      ModelKey{"output.snapshot_times_ps", "ps",
               "the ten times of the distance histograms, increasing, each the time of a step from step 2 on",
               set_snapshot_times, get_snapshot_times},
      real_key("output.bin_width_nm", "nm", "width of the bins of the distance histograms, the first from 0",
               Field{&Model::output, &Model::Output::bin_width_nm}, Bound::positive, "a bin width must be above 0"),
      whole_key("output.bins", "number of bins of the distance histograms (a distance file has one line more)",
                Field{&Model::output, &Model::Output::bins}, 1, 1000000),
  };
}

}  // namespace radsim::keys
