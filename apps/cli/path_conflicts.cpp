#include "cli/path_conflicts.hpp"

#include <unistd.h>

#include "records/same_file.hpp"

namespace radsim::cli {

namespace {

PathUse use(PathUse::Kind kind, const std::string& option, const std::string& path) {
  PathUse u;
  u.kind = kind;
  u.what = option + " " + path;
  u.path = path;
  return u;
}

FileIdentity identity(const PathUse& u) {
  return u.fd >= 0 ? identity_of_regular_fd(u.fd) : identity_of(u.path);
}

bool used(const PathUse& u) { return u.fd >= 0 || !u.path.empty(); }

}  // namespace

PathUse reads(const std::string& option, const std::string& path) { return use(PathUse::Kind::reads, option, path); }
PathUse writes(const std::string& option, const std::string& path) { return use(PathUse::Kind::writes, option, path); }
PathUse fills(const std::string& option, const std::string& path) { return use(PathUse::Kind::fills, option, path); }
PathUse into(const std::string& option, const std::string& path) { return use(PathUse::Kind::into, option, path); }

PathUse standard_output() {
  PathUse u;
  u.kind = PathUse::Kind::writes;
  u.what = "standard output";
  u.fd = STDOUT_FILENO;
  return u;
}

std::string path_conflict(const std::vector<PathUse>& uses) {
  using Kind = PathUse::Kind;
  std::vector<FileIdentity> ids;
  for (const PathUse& u : uses) ids.push_back(identity(u));
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const bool directory = uses[i].kind == Kind::fills || uses[i].kind == Kind::into;
    if (directory && ids[i].exists && !ids[i].directory) {
      return uses[i].what + ": a file, where a directory is wanted";
    }
  }
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const PathUse& a = uses[i];
    if (!used(a) || a.kind == Kind::reads || a.kind == Kind::into) continue;
    for (std::size_t j = 0; j < uses.size(); ++j) {
      const PathUse& b = uses[j];
      if (j == i || !used(b)) continue;
      if (a.kind == Kind::fills) {
        if (b.kind == Kind::reads && lies_in(ids[i], ids[j])) {
          return b.what + " lies in " + a.what + ", into which the command writes: it could be destroyed "
                 "before it is read; put it elsewhere";
        }
        continue;
      }
      if (b.kind == Kind::fills || b.kind == Kind::into) continue;
      if (!same_file(ids[i], ids[j])) continue;
      if (b.kind == Kind::reads) {
        return a.what + " is " + b.what + ", which the command reads: writing it would destroy it; give "
               "another path";
      }
      if (j > i) {
        return a.what + " and " + b.what + " are one file: one would destroy the other; give each a path "
               "of its own";
      }
    }
  }
  return {};
}

}  // namespace radsim::cli
