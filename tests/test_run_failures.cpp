// How whole runs fail: a result path that cannot be written stops the run
// before its first trial; a write that fails at the end leaves the earlier
// results as they were and no temporary file; standard output is checked;
// a closed pipe and a termination signal end the run as for any filter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using std::chrono::seconds;

// A short run of near, which writes both distance files.
const std::vector<std::string> kShort = {"run", "near", "--trials", "3", "--steps", "200"};
// A run that would take hours: only a failure at the start ends it in time.
const std::vector<std::string> kEndless = {"run", "near", "--trials", "1000000"};

// Earlier results that a failed run must leave as they are.
void put_earlier_results(const fs::path& dir) {
  write_file(dir / "rd12_001.out", "earlier rd12\n");
  write_file(dir / "rd13_001.out", "earlier rd13\n");
}

void expect_earlier_results_only(const fs::path& dir, Names also = {}) {
  EXPECT_EQ(read_file(dir / "rd12_001.out"), "earlier rd12\n");
  EXPECT_EQ(read_file(dir / "rd13_001.out"), "earlier rd13\n");
  also.insert(also.end(), {"rd12_001.out", "rd13_001.out"});
  std::sort(also.begin(), also.end());
  EXPECT_EQ(entries(dir), also);  // in particular no temporary file
}

struct Unwritable {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

// Test output names a case, not its bytes.
void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

class UnwritableResult : public ::testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableResult, StopsTheRunBeforeItsFirstTrial) {
  const auto dir = fresh_dir(std::string("unwritable_") + GetParam().name);
  put_earlier_results(dir);
  write_file(dir / "plain.txt", "x");
  fs::create_directories(dir / "subdir" / "rd13_001.out");
  Child run(RADSIM_CLI, with(kEndless, GetParam().args), dir);
  EXPECT_EQ(run.wait_at_most(seconds(20)), 1);
  EXPECT_EQ(run.err(), GetParam().message + "\n");
  EXPECT_EQ(run.out(), "");
  expect_earlier_results_only(dir, {"plain.txt", "subdir"});
  EXPECT_EQ(entries(dir / "subdir"), Names{"rd13_001.out"});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableResult,
    ::testing::Values(
        Unwritable{"missing_output_dir", {"--output-dir", "results"},
                   "results/rd12_001.out: No such file or directory"},
        Unwritable{"output_dir_is_a_file", {"--output-dir", "plain.txt"},
                   "plain.txt/rd12_001.out: Not a directory"},
        Unwritable{"distance_file_is_a_directory", {"--output-dir", "subdir/"},
                   "subdir/rd13_001.out: Is a directory"},
        Unwritable{"trial_log_in_missing_dir", {"--trial-log", "logs/trials.csv"},
                   "logs/trials.csv: No such file or directory"},
        Unwritable{"trial_log_under_a_file", {"--trial-log", "plain.txt/trials.csv"},
                   "plain.txt/trials.csv: Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunFailures, DeliverablesShareTheStartCheck) {
  const auto dir = fresh_dir("deliverable_start_check");
  write_file(dir / "rd12_001.out", "earlier rd12\n");
  fs::create_directories(dir / "rd13_001.out");
  Child run(built_program("radsim_near"), {}, dir);
  EXPECT_EQ(run.wait_at_most(seconds(20)), 1);
  EXPECT_EQ(run.err(), "rd13_001.out: Is a directory\n");
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(read_file(dir / "rd12_001.out"), "earlier rd12\n");
  EXPECT_EQ(entries(dir), (Names{"rd12_001.out", "rd13_001.out"}));
}

TEST(RunFailures, AFailedWriteLeavesTheEarlierResults) {
  // A file size limit below the size of a distance file (1.66 MB) makes the
  // write of the first one fail at the end of the run, as a full disk would.
  const auto dir = fresh_dir("write_fails_fsize");
  put_earlier_results(dir);
  ChildOptions opt;
  opt.file_size_limit = 100000;
  opt.ignore_sigxfsz = true;
  Child run(RADSIM_CLI, kShort, dir, opt);
  EXPECT_EQ(run.wait_at_most(seconds(60)), 1);
  EXPECT_EQ(run.err(), "rd12_001.out: File too large\n");
  EXPECT_EQ(run.out(), "");
  expect_earlier_results_only(dir);

  // Without SIGXFSZ ignored the limit ends the process by that signal; the
  // staged file still goes.
  opt.ignore_sigxfsz = false;
  Child killed(RADSIM_CLI, kShort, dir, opt);
  EXPECT_EQ(killed.wait_at_most(seconds(60)), 128 + SIGXFSZ);
  EXPECT_EQ(killed.out(), "");
  expect_earlier_results_only(dir);
}

TEST(RunFailures, AFullTrialLogLeavesTheDistanceFiles) {
  const auto dir = fresh_dir("trial_log_full");
  put_earlier_results(dir);
  const Completed run = run_cli(with(kShort, {"--trial-log", "/dev/full"}), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "/dev/full: No space left on device\n");
  EXPECT_EQ(run.out, "");
  expect_earlier_results_only(dir);
}

// The report comes after the files: a failure to write it says which
// files already hold this run's results in place of the earlier ones.
TEST(RunFailures, FullStandardOutputIsAnErrorNamingTheFilesReplaced) {
  const auto dir = fresh_dir("stdout_full");
  put_earlier_results(dir);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ChildOptions opt;
  opt.stdout_fd = full;
  Child run(RADSIM_CLI, with(kShort, {"--summary", "s.json"}), dir, opt);
  EXPECT_EQ(run.wait_at_most(seconds(60)), 1);
  EXPECT_EQ(run.err(), "standard output: No space left on device; this run had already replaced rd12_001.out, "
                       "rd13_001.out and s.json with its own\n");
  EXPECT_NE(read_file(dir / "rd12_001.out"), "earlier rd12\n");

  Child mid(RADSIM_CLI, {"run", "mid", "--trials", "3", "--steps", "200"}, dir, opt);
  close(full);
  EXPECT_EQ(mid.wait_at_most(seconds(60)), 1);
  EXPECT_EQ(mid.err(), "standard output: No space left on device\n");  // it replaced nothing
}

TEST(RunFailures, AClosedPipeEndsTheRunBySigpipe) {
  const auto dir = fresh_dir("stdout_closed_pipe");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads
  ChildOptions opt;
  opt.stdout_fd = fds[1];
  Child run(RADSIM_CLI, kShort, dir, opt);
  close(fds[1]);
  EXPECT_EQ(run.wait_at_most(seconds(60)), 128 + SIGPIPE);
  EXPECT_EQ(run.err(), "");
  // The files come before the report and are complete; nothing else is left.
  EXPECT_EQ(entries(dir), (Names{"rd12_001.out", "rd13_001.out"}));
  EXPECT_EQ(fs::file_size(dir / "rd12_001.out"), 10001u * 166u);
}

class SignalDuringRun : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringRun, LeavesTheEarlierResultsAndEndsWithTheSignal) {
  const int sig = GetParam();
  const auto dir = fresh_dir(std::string("signal_during_trials_") + sigabbrev_np(sig));
  put_earlier_results(dir);
  Child run(RADSIM_CLI, with(kEndless, {"--trial-log", "log.csv"}), dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(run.pid(), sig), 0);
  EXPECT_EQ(run.wait_at_most(seconds(20)), 128 + sig);
  EXPECT_EQ(run.out(), "");
  expect_earlier_results_only(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringRun, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(RunFailures, SignalWhileTheResultsAreWrittenRemovesTheStagedFiles) {
  // The trial log is a named pipe that nobody opens: the run stages both
  // distance files beside the old ones, then waits to open the pipe. A
  // SIGTERM at that moment must remove the staged files and touch nothing.
  const auto dir = fresh_dir("signal_while_writing");
  put_earlier_results(dir);
  ASSERT_EQ(mkfifo((dir / "log.fifo").c_str(), 0644), 0);
  Child run(RADSIM_CLI, with(kShort, {"--trial-log", "log.fifo"}), dir);
  bool staged = false;
  for (int i = 0; i < 2000 && !staged; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int temps = 0;
    for (const std::string& name : entries(dir)) temps += name.rfind(".rd1", 0) == 0 ? 1 : 0;
    staged = temps == 2;
  }
  ASSERT_TRUE(staged) << "the run never staged its two distance files";
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.wait_at_most(seconds(20)), 128 + SIGTERM);
  EXPECT_EQ(run.out(), "");
  expect_earlier_results_only(dir, {"log.fifo"});
}

TEST(RunFailures, ASuccessfulRunReplacesTheEarlierResultsWhole) {
  const auto dir = fresh_dir("replace_whole");
  put_earlier_results(dir);
  ASSERT_EQ(chmod((dir / "rd12_001.out").c_str(), 0600), 0);
  const Completed run = run_cli(with(kShort, {"--trial-log", "log.csv"}), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(entries(dir), (Names{"log.csv", "rd12_001.out", "rd13_001.out"}));
  EXPECT_EQ(fs::file_size(dir / "rd12_001.out"), 10001u * 166u);
  EXPECT_EQ(fs::file_size(dir / "rd13_001.out"), 10001u * 166u);
  EXPECT_EQ(fs::status(dir / "rd12_001.out").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace radsim::test
