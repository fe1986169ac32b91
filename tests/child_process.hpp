// Starting the programs with what a plain run_program cannot set up: a
// given standard output, a file size limit, a signal sent while they run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace radsim::test {

struct ChildOptions {
  int stdout_fd = -1;             // -1: standard output goes to a capture file
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, -1: unchanged
  bool ignore_sigxfsz = false;    // so that a write over the limit fails with EFBIG
  long address_space_limit = -1;  // RLIMIT_AS in bytes (a thread's stack then fails to map), -1: unchanged
  std::vector<std::string> extra_env;  // added to the environment (environment_with in support.hpp)
};

// A program started in a directory; its standard error (and, unless given,
// standard output) go to capture files outside that directory, so that the
// directory holds only what the program itself creates.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& dir, const ChildOptions& opt = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or 128 + the number of the signal
  // that ended it.
  int wait();
  // The same, but a child still running after limit is killed (SIGKILL)
  // and -1 is returned.
  int wait_at_most(std::chrono::milliseconds limit);
  std::string out() const;
  // Standard error; without the math library notice (without_math_notice in
  // support.hpp) unless the child was given an environment of its own.
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::filesystem::path capture_;
  bool own_env_ = false;
};

// The path of a program built beside the radsim command line.
std::string built_program(const std::string& name);

// Names of the entries of dir, sorted.
std::vector<std::string> entries(const std::filesystem::path& dir);

}  // namespace radsim::test
