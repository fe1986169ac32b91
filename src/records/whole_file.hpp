// Reading a whole file into memory: run records, summaries, sweep plans,
// saved reports.
#pragma once

#include <string>

namespace radsim {

// The bytes of the file at path. Returns "" or "path: reason".
std::string read_whole_file(const std::string& path, std::string& bytes);

}  // namespace radsim
