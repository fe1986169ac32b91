#include "model/key_list_value.hpp"

#include <algorithm>
#include <string>

namespace radsim::keys {

std::optional<std::vector<KeyValue>> list_items(const KeyValue& value) {
  if (const auto* list = std::get_if<std::vector<KeyValue>>(&value.v)) return *list;
  const auto* t = std::get_if<KeyValue::Text>(&value.v);
  if (t == nullptr) return std::nullopt;
  std::string text = t->text;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  std::vector<KeyValue> items;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string item = text.substr(at, comma - at);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    items.push_back(KeyValue{KeyValue::Text{item}});
    at = comma + 1;
  }
  return items;
}

}  // namespace radsim::keys
