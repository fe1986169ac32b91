// Bad and edge input to radsim as a careful user tries it. Each case of the
// table is a command in a directory of earlier results, its exit status,
// the words its message must hold, and the check that no file there
// changed and none was added: a refused command loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Every file under dir (relative path, content) and every directory (with
// the content "<dir>").
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return out;
}

// The directory every case starts from, made once: a run file, a summary
// and the report of a small run, two partials of a per-trial run, a
// finished sweep, distance files and an empty directory.
const fs::path& earlier_results() {
  static const fs::path dir = [] {
    const fs::path d = fresh_dir("bad_input_earlier");
    const auto must = [&d](const std::vector<std::string>& args) {
      const Completed c = run_cli(args, d);
      if (c.status != 0) throw std::runtime_error("setting up: radsim failed: " + c.err);
      return c;
    };
    write_file(d / "m.toml", must({"model", "show", "near"}).out);
    write_file(d / "report.txt",
               must({"run", "near", "--trials", "4", "--steps", "200", "--summary", "s.json"}).out);
    for (const char* part : {"a", "b"}) {
      const std::string range = std::string(part) == "a" ? "1:2" : "3:4";
      must({"run", "near", "--trials", "4", "--steps", "200", "--streams", "per-trial", "--trial-range", range,
            "--partial", std::string(part) + ".part"});
    }
    must({"sweep", "near", "--trials", "2", "--steps", "200", "--vary", "target.radius_nm=1,2", "--format", "none",
          "--out", "sweep"});
    write_file(d / "x.out", "earlier x\n");
    fs::create_directories(d / "dir");
    return d;
  }();
  return dir;
}

fs::path copy_of_earlier(const std::string& name) {
  const fs::path dir = fresh_dir(name);
  fs::copy(earlier_results(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir;
}

// A run that a system cannot give its threads: its address space so small
// that the stacks of the threads asked for cannot be mapped.
constexpr long kSmallAddressSpace = 1L << 30;

struct ThreadCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class ThreadsRefused : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadsRefused, EndsWithOneLineAndExitStatus1) {
  const fs::path dir = copy_of_earlier(std::string("threads_") + GetParam().name);
  const auto before = contents(dir);
  ChildOptions opt;
  opt.address_space_limit = kSmallAddressSpace;
  Child run(RADSIM_CLI, GetParam().args, dir, opt);
  EXPECT_EQ(run.wait_at_most(seconds(60)), 1);
  EXPECT_EQ(run.out(), "");
  const std::string err = run.err();
  EXPECT_EQ(err.rfind("radsim: cannot start thread ", 0), 0u) << err;
  EXPECT_NE(err.find(" of 1000: "), std::string::npos) << err;
  EXPECT_NE(err.find("(ask for fewer threads)\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(contents(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ThreadsRefused,
    ::testing::Values(
        ThreadCase{"single_stream", {"run", "near", "--trials", "20", "--steps", "2000", "--threads", "1000",
                                     "--summary", "new.json", "--checkpoint", "new.ck"}},
        ThreadCase{"per_trial", {"run", "near", "--trials", "20", "--steps", "2000", "--threads", "1000",
                                 "--streams", "per-trial"}},
        ThreadCase{"validate", {"validate", "--quick", "--case", "scavenging", "--threads", "1000", "--out", "dir",
                                "--no-progress"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadsRefused, ASweepGoesOnWithFewerThreads) {
  const fs::path dir = fresh_dir("threads_sweep");
  ChildOptions opt;
  opt.address_space_limit = kSmallAddressSpace;
  const std::vector<std::string> args = {"sweep", "near", "--trials", "2", "--steps", "200", "--vary",
                                         "target.radius_nm=1,2", "--format", "none"};
  Child refused(RADSIM_CLI, with(args, {"--threads", "1000", "--out", "sw"}), dir, opt);
  EXPECT_EQ(refused.wait_at_most(seconds(60)), 1);
  EXPECT_NE(refused.err().find("cannot start thread"), std::string::npos) << refused.err();
  EXPECT_NE(refused.err().find("radsim sweep --resume sw --threads N goes on with the sweep"), std::string::npos)
      << refused.err();
  const Completed resumed = run_cli({"sweep", "--resume", "sw", "--threads", "2"}, dir);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const Completed whole = run_cli(with(args, {"--threads", "2", "--out", "whole"}), dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(read_file(dir / "sw" / "sweep.csv"), read_file(dir / "whole" / "sweep.csv"));
}

}  // namespace
}  // namespace radsim::test
