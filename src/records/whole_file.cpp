#include "records/whole_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace radsim {

std::string read_whole_file(const std::string& path, std::string& bytes) {
  // A directory opens as a stream that reads nothing: named as what it is.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + ": " + std::strerror(EISDIR);
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": " + std::strerror(errno);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return path + ": read error";
  bytes = std::move(s).str();
  return {};
}

}  // namespace radsim
