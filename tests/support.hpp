// Helpers for tests that run the programs as a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace radsim::test {

struct Completed {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// A null-terminated array of C strings for posix_spawn or execve: an
// argument vector (the program, its arguments) or an environment.
class ArgVector {
 public:
  explicit ArgVector(std::vector<std::string> strings);
  ArgVector(const std::string& program, const std::vector<std::string>& args);
  ArgVector(const ArgVector&) = delete;  // the pointers point into strings_
  ArgVector& operator=(const ArgVector&) = delete;
  char* const* data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// This process's environment with the variables of extra ("NAME=value"
// each) added, replacing those of the same name.
ArgVector environment_with(const std::vector<std::string>& extra);

// Runs program with args in directory dir (created if missing) and waits.
// extra_env is added to its environment (environment_with); a run given one keeps
// the math library notice in err (see without_math_notice).
Completed run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::vector<std::string>& extra_env = {});

// args followed by more.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more);

// Runs the radsim command line.
Completed run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir);

// A fresh empty directory under the test temp area, named after the test.
std::filesystem::path fresh_dir(const std::string& name);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// SHA-256 of a file, in lower-case hex.
std::string sha256_of(const std::filesystem::path& p);

// Whether this process's log and exp round as those the stored runs were
// made with. A program the tests start inherits their environment and so
// gets the same build of the library.
bool math_library_matches_reference();

// On a machine whose library differs, every run starts its standard error
// with one notice line (as a terminal shows it, or not); err without it, so
// that the rest of a run's messages are checked as anywhere else. On the
// reference machine err stays as it is, notice or not.
std::string without_math_notice(const std::string& err);

// Directory of the stored golden files.
std::filesystem::path golden_dir();

// Expects a finished run, which wrote its files into dir, to match a folder
// of stored output: exit status 0, nothing on standard error, standard
// output equal to report.txt, the trial log to trial_log.csv, and the two
// distance files listed in distance_files.sha256 to their SHA-256; when the
// folder has no such list, the run must have written no distance file. On a
// machine whose log and exp round otherwise the comparison is skipped
// (GoogleTest's skip, with the reason).
void expect_matches_stored_run(const Completed& run, const std::filesystem::path& dir,
                               const std::filesystem::path& ref);

}  // namespace radsim::test
