// Whether two paths (or a path and an open descriptor) name one file: by
// device and inode where the file exists, by the absolute path with its
// existing part's symbolic links resolved where it does not yet.
#pragma once

#include <sys/types.h>

#include <string>

namespace radsim {

struct FileIdentity {
  bool exists = false;
  bool directory = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // absolute, normalised, the links of its existing part resolved
};

// The file path names (a symbolic link followed).
FileIdentity identity_of(const std::string& path);

// The file an open descriptor writes into; exists is false when the
// descriptor is closed or is not a regular file (a terminal, a pipe,
// /dev/null), which no path of a result can be.
FileIdentity identity_of_regular_fd(int fd);

bool same_file(const FileIdentity& a, const FileIdentity& b);

// Whether `inner` lies inside the directory `outer` (or is it).
bool lies_in(const FileIdentity& outer, const FileIdentity& inner);

}  // namespace radsim
