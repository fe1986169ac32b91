/*
 * Reads in binary mode and assigns bytes last, so a path that cannot be opened leaves the caller's
 * string unchanged.
 */
#include "records/whole_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace radsim {

std::string read_whole_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": " + std::strerror(errno);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return path + ": read error";
  bytes = std::move(s).str();
  return {};
}

}  // namespace radsim
