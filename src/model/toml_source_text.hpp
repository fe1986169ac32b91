// The text of a value as a run file holds it, for re-reading a float with
// one correct rounding whatever the TOML parser did.
#pragma once

#include <toml++/toml.h>

#include <algorithm>
#include <string>
#include <vector>

namespace radsim {

inline std::string source_text(const std::vector<std::string>& lines, const toml::source_region& r) {
  if (r.begin.line == 0 || r.begin.line != r.end.line || r.begin.line > lines.size()) return {};
  const std::string& line = lines[r.begin.line - 1];
  if (r.begin.column == 0 || r.end.column < r.begin.column || r.end.column - 1 > line.size()) return {};
  std::string text = line.substr(r.begin.column - 1, r.end.column - r.begin.column);
  text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
  return text;
}

}  // namespace radsim
