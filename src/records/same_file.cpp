#include "records/same_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace radsim {

namespace fs = std::filesystem;

namespace {

std::string normalised(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  const fs::path resolved = fs::weakly_canonical(p, ec);
  std::string s = (ec ? p.lexically_normal() : resolved.lexically_normal()).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void take_stat(const struct stat& st, FileIdentity& id) {
  id.exists = true;
  id.directory = S_ISDIR(st.st_mode);
  id.device = st.st_dev;
  id.inode = st.st_ino;
}

}  // namespace

FileIdentity identity_of(const std::string& path) {
  FileIdentity id;
  id.path = normalised(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) take_stat(st, id);
  return id;
}

FileIdentity identity_of_regular_fd(int fd) {
  FileIdentity id;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) take_stat(st, id);
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  if (a.exists != b.exists) return false;
  return !a.path.empty() && a.path == b.path;
}

bool lies_in(const FileIdentity& outer, const FileIdentity& inner) {
  if (same_file(outer, inner)) return true;
  if (outer.path.empty() || inner.path.empty()) return false;
  const std::string prefix = outer.path == "/" ? "/" : outer.path + "/";
  return inner.path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace radsim
