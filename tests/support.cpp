/*
 * Starts a program as a child process, waits for it, and hands back its exit status and captured
 * output for tests to check. run_cli goes through run_program, which builds the argument and
 * environment arrays, sends the child's output to two files in its working directory, and reads
 * them back once it has ended. The other helpers prepare directories and files and compare a
 * finished run with stored output. Both that comparison and the clean-up of standard error depend
 * on one verdict about the math library, kept for the life of the process.
 */
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "run_records/math_library.hpp"

extern char** environ;

namespace radsim::test {

namespace fs = std::filesystem;

// The pointers are taken only after the strings have reached their final place in strings_, since
// a short string may hold its characters inside the object itself and a later move would leave
// them dangling.
ArgVector::ArgVector(std::vector<std::string> strings) : strings_(std::move(strings)) {
  for (std::string& a : strings_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ArgVector::ArgVector(const std::string& program, const std::vector<std::string>& args)
    : ArgVector([&] {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return all;
      }()) {}

ArgVector environment_with(const std::vector<std::string>& extra) {
  // A string without an equals sign counts as a name in full, because find then gives npos. With
  // extra holding LANG=C, an inherited LANG=de is left out and LANG=C is appended.
  const auto name = [](const std::string& v) { return v.substr(0, v.find('=')); };
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return name(x) == name(var); })) {
      vars.push_back(var);
    }
  }
  vars.insert(vars.end(), extra.begin(), extra.end());
  return ArgVector(std::move(vars));
}

Completed run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& dir, const std::vector<std::string>& extra_env) {
  fs::create_directories(dir);
  // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
  // pipe while waitpid waits for it.
  const fs::path out_path = dir / ".stdout.capture";
  const fs::path err_path = dir / ".stderr.capture";
  ArgVector argv(program, args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child carries out these actions in the order added. The change of directory comes last
  // because a relative dir would otherwise make the capture paths resolve inside dir itself.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  ArgVector env = environment_with(extra_env);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Completed c;
  // A child ended by SIGKILL, signal 9, gives 137.
  c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  c.out = read_file(out_path);
  c.err = read_file(err_path);
  // A run given its own environment is checked whole.
  if (extra_env.empty()) c.err = without_math_notice(c.err);
  // Removed so that a test listing the directory finds only what the program left.
  fs::remove(out_path);
  fs::remove(err_path);
  return c;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

Completed run_cli(const std::vector<std::string>& args, const fs::path& dir) {
  return run_program(RADSIM_CLI, args, dir);
}

fs::path fresh_dir(const std::string& name) {
  // The process id keeps test processes running at the same time apart; within one process,
  // reusing a name wipes the earlier directory.
  const fs::path p = fs::temp_directory_path() / ("radsim_test_" + std::to_string(getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string read_file(const fs::path& p) {
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::string sha256_of(const fs::path& p) {
  const std::string cmd = "sha256sum '" + p.string() + "'";
  std::FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) throw std::runtime_error("sha256sum failed");
  std::array<char, 128> buf{};
  std::string line;
  if (std::fgets(buf.data(), buf.size(), f) != nullptr) line = buf.data();
  pclose(f);
  return line.substr(0, line.find(' '));
}

bool math_library_matches_reference() {
  static const bool matches = check_math_library().matches_reference;
  return matches;
}

std::string without_math_notice(const std::string& err) {
  if (math_library_matches_reference()) return err;
  // A terminal turns the newline into a carriage return and newline, hence two endings.
  for (const char* end : {"\n", "\r\n"}) {
    const std::string line = std::string(kMathLibraryNotice) + end;
    if (err.rfind(line, 0) == 0) return err.substr(line.size());
  }
  return err;
}

fs::path golden_dir() { return RADSIM_GOLDEN_DIR; }

void expect_matches_stored_run(const Completed& run, const fs::path& dir, const fs::path& ref) {
  if (!math_library_matches_reference()) {
    GTEST_SKIP() << "this machine's math library (glibc " << check_math_library().glibc
                 << ") rounds some log/exp results differently from the one the stored runs were made "
                    "with (radsim check-math): a byte-for-byte comparison cannot hold";
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_EQ(run.out, read_file(ref / "report.txt"));
  EXPECT_EQ(read_file(dir / "trial_log.csv"), read_file(ref / "trial_log.csv"));
  if (!fs::exists(ref / "distance_files.sha256")) {
    EXPECT_FALSE(fs::exists(dir / "rd12_001.out"));
    EXPECT_FALSE(fs::exists(dir / "rd13_001.out"));
    return;
  }
  std::istringstream sums(read_file(ref / "distance_files.sha256"));
  std::string sum, name;
  int files = 0;
  while (sums >> sum >> name) {
    EXPECT_EQ(sha256_of(dir / name), sum) << name;
    ++files;
  }
  // Without this count, an empty or shortened list would pass, as the loop checks only the entries
  // it finds.
  EXPECT_EQ(files, 2);
}

}  // namespace radsim::test
