// The paths one command reads and writes, checked against each other
// before it runs or writes anything: two outputs that are one file would
// leave only the last written, an output that is an input would destroy
// what the command reads. Every command of radsim forms its list and
// refuses the first conflict with exit status 2, naming both.
#pragma once

#include <string>
#include <vector>

namespace radsim::cli {

struct PathUse {
  enum class Kind {
    reads,   // a file the command reads
    writes,  // a file the command writes (or replaces)
    fills,   // a directory whose files the command writes: what lies in it is an output
    into,    // a directory into which the command writes files of its own (listed as writes)
  };
  Kind kind = Kind::writes;
  std::string what;  // as the message names it: "--summary s.json", "the distance file rd12_001.out"
  std::string path;  // empty: not used this time
  int fd = -1;       // instead of a path: an open descriptor (standard output)
};

// "--summary s.json" (an option and its path, as the user gave it).
PathUse reads(const std::string& option, const std::string& path);
PathUse writes(const std::string& option, const std::string& path);
PathUse fills(const std::string& option, const std::string& path);
PathUse into(const std::string& option, const std::string& path);

// Standard output when it goes into a regular file (a redirection); a
// terminal, a pipe or /dev/null conflicts with nothing.
PathUse standard_output();

// The first conflict among uses, or "": an output that is another output,
// an output that is an input, an input that lies in a directory the
// command fills, a directory the command fills or writes into that is a
// file.
std::string path_conflict(const std::vector<PathUse>& uses);

}  // namespace radsim::cli
