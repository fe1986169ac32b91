// Result files are replaced whole or not at all: checked at the start,
// staged beside the old file, renamed only on commit, and never left behind
// as temporary files, not even when a termination signal arrives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analyze_chem/result_files.hpp"
#include "child_process.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(ResultFiles, NothingIsReplacedBeforeCommitAndEverythingAtIt) {
  const auto dir = fresh_dir("result_files_commit");
  write_file(dir / "a.out", "old a\n");
  const std::string a = (dir / "a.out").string(), b = (dir / "b.out").string();
  {
    ResultFiles files;
    ASSERT_EQ(files.check(a), "");
    ASSERT_EQ(files.check(b), "");
    EXPECT_EQ(entries(dir), (Names{"a.out"}));  // the check leaves nothing behind
    ASSERT_EQ(files.stage(a, "new a\n"), "");
    ASSERT_EQ(files.stage(b, "new b\n"), "");
    EXPECT_EQ(read_file(dir / "a.out"), "old a\n");
    EXPECT_FALSE(fs::exists(dir / "b.out"));
    ASSERT_EQ(files.commit(), "");
  }
  EXPECT_EQ(entries(dir), (Names{"a.out", "b.out"}));
  EXPECT_EQ(read_file(dir / "a.out"), "new a\n");
  EXPECT_EQ(read_file(dir / "b.out"), "new b\n");
}

TEST(ResultFiles, AnUncommittedRunLeavesTheOldFilesAndNoTemporaryFile) {
  const auto dir = fresh_dir("result_files_no_commit");
  write_file(dir / "a.out", "old a\n");
  {
    ResultFiles files;
    ASSERT_EQ(files.stage((dir / "a.out").string(), "new a\n"), "");
    EXPECT_EQ(entries(dir).size(), 2u);  // the old file and the staged one
  }
  EXPECT_EQ(entries(dir), (Names{"a.out"}));
  EXPECT_EQ(read_file(dir / "a.out"), "old a\n");
}

TEST(ResultFiles, ReplacementKeepsPermissionsAndSymbolicLinks) {
  const auto dir = fresh_dir("result_files_mode_link");
  fs::create_directories(dir / "data");
  write_file(dir / "data" / "real.out", "old\n");
  ASSERT_EQ(chmod((dir / "data" / "real.out").c_str(), 0640), 0);
  fs::create_symlink("data/real.out", dir / "link.out");
  {
    ResultFiles files;
    ASSERT_EQ(files.check((dir / "link.out").string()), "");
    ASSERT_EQ(files.stage((dir / "link.out").string(), "new\n"), "");
    ASSERT_EQ(files.commit(), "");
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.out"));
  EXPECT_EQ(read_file(dir / "data" / "real.out"), "new\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "data" / "real.out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir / "data"), (Names{"real.out"}));
}

TEST(ResultFiles, CheckNamesThePathAndTheReason) {
  const auto dir = fresh_dir("result_files_check");
  write_file(dir / "plain", "x");
  fs::create_directories(dir / "adir");
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{(dir / "missing" / "rd12_001.out").string(), "No such file or directory"},
                        Case{(dir / "plain" / "rd12_001.out").string(), "Not a directory"},
                        Case{(dir / "adir").string(), "Is a directory"}}) {
    ResultFiles files;
    EXPECT_EQ(files.check(c.path), c.path + ": " + c.reason);
    EXPECT_EQ(files.stage(c.path, "x\n"), c.path + ": " + c.reason);
  }
  EXPECT_EQ(entries(dir), (Names{"adir", "plain"}));
  EXPECT_TRUE(fs::is_empty(dir / "adir"));
}

TEST(ResultFiles, DevicesAreWrittenIntoAndAFullOneStopsTheCommit) {
  const auto dir = fresh_dir("result_files_device");
  write_file(dir / "a.out", "old a\n");
  const std::string a = (dir / "a.out").string();
  {
    ResultFiles files;
    ASSERT_EQ(files.check("/dev/null"), "");
    ASSERT_EQ(files.stage(a, "new a\n"), "");
    ASSERT_EQ(files.stage("/dev/null", "to nowhere\n"), "");
    ASSERT_EQ(files.commit(), "");
  }
  EXPECT_EQ(read_file(dir / "a.out"), "new a\n");
  {
    ResultFiles files;
    ASSERT_EQ(files.check("/dev/full"), "");
    ASSERT_EQ(files.stage(a, "newer a\n"), "");
    ASSERT_EQ(files.stage("/dev/full", "log\n"), "");
    EXPECT_EQ(files.commit(), "/dev/full: No space left on device");
  }
  // The full device is written before any rename, so a stays as it was.
  EXPECT_EQ(read_file(dir / "a.out"), "new a\n");
  EXPECT_EQ(entries(dir), (Names{"a.out"}));
  for (const std::string& name : entries("/dev")) {  // no temporary file beside a device
    EXPECT_NE(name.rfind(".null.", 0), 0u) << name;
    EXPECT_NE(name.rfind(".full.", 0), 0u) << name;
  }
}

[[noreturn]] void stage_over_file_size_limit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = 1000;
  setrlimit(RLIMIT_FSIZE, &lim);
  ResultFiles files;
  const std::string message = files.stage(path, std::string(5000, 'x'));
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(message == path + ": File too large" ? 0 : 1);
}

TEST(ResultFiles, AWriteOverTheFileSizeLimitFailsWithItsReason) {
  // The limit makes a write fail as a full disk would, inside the staged
  // temporary file; run in a child so that the limit stays there.
  const auto dir = fresh_dir("result_files_fsize");
  write_file(dir / "a.out", "old a\n");
  const std::string a = (dir / "a.out").string();
  EXPECT_EXIT(stage_over_file_size_limit(a), ::testing::ExitedWithCode(0), "File too large");
  EXPECT_EQ(read_file(dir / "a.out"), "old a\n");
  EXPECT_EQ(entries(dir), (Names{"a.out"}));
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, RemovesStagedFilesAndEndsWithTheSignal) {
  const int sig = GetParam();
  const auto dir = fresh_dir("result_files_signal_" + std::to_string(sig));
  write_file(dir / "a.out", "old a\n");
  const std::string a = (dir / "a.out").string(), b = (dir / "b.out").string();
  EXPECT_EXIT(
      {
        ResultFiles files;
        if (!files.stage(a, "new a\n").empty() || !files.stage(b, "new b\n").empty()) std::exit(3);
        if (entries(dir).size() != 3) std::exit(4);  // a.out and two staged files
        raise(sig);
        std::exit(5);  // not reached: the signal ends the process
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(entries(dir), (Names{"a.out"}));
  EXPECT_EQ(read_file(dir / "a.out"), "old a\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A run that keeps a checkpoint: a termination signal is only recorded;
// the checkpoint written then replaces its own file at once and leaves the
// staged results alone; end_by_signal cleans up as the signal itself would.
// Once the deferral ends a signal acts at once again.
TEST(ResultFiles, ADeferredSignalWaitsForTheCheckpoint) {
  const auto dir = fresh_dir("result_files_deferred");
  write_file(dir / "a.out", "old a\n");
  const std::string a = (dir / "a.out").string(), ck = (dir / "ck").string();
  EXPECT_EXIT(
      {
        ResultFiles files;
        files.defer_termination_signals();
        if (!files.stage(a, "new a\n").empty()) std::exit(3);
        raise(SIGTERM);
        raise(SIGINT);  // the first one counts
        if (files.deferred_signal() != SIGTERM) std::exit(4);
        if (!files.write_now(ck, "state\n").empty()) std::exit(5);
        if (read_file(a) != "old a\n" || entries(dir).size() != 3) std::exit(6);  // a.out, staged a.out, ck
        files.end_by_signal(files.deferred_signal());
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(entries(dir), (Names{"a.out", "ck"}));
  EXPECT_EQ(read_file(dir / "a.out"), "old a\n");
  EXPECT_EQ(read_file(dir / "ck"), "state\n");
  EXPECT_EXIT(
      {
        ResultFiles files;
        files.defer_termination_signals();
        if (files.stop_deferring() != 0) std::exit(3);
        raise(SIGHUP);
        std::exit(4);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

TEST(ResultFiles, AnIgnoredSignalStaysIgnored) {
  // Under nohup SIGHUP is ignored; the run must not start reacting to it.
  const auto dir = fresh_dir("result_files_ignored");
  const std::string a = (dir / "a.out").string();
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        ResultFiles files;
        if (!files.stage(a, "new a\n").empty()) std::exit(3);
        raise(SIGHUP);
        std::exit(files.commit().empty() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "a.out"), "new a\n");
}

}  // namespace
}  // namespace radsim::test
