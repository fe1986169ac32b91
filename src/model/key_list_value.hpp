// The items of a list value (output.snapshot_times_ps): a run file or a JSON
// record gives the list typed, --set as the text "[5, 30, ...]".
#pragma once

#include <optional>
#include <vector>

#include "model/model_keys.hpp"

namespace radsim::keys {

// The items of a typed list as they are; of a text, the parts between its
// commas, spaces around them dropped, each a KeyValue::Text (the brackets
// may be left out; "" is one empty item). Null for any other value.
std::optional<std::vector<KeyValue>> list_items(const KeyValue& value);

}  // namespace radsim::keys
