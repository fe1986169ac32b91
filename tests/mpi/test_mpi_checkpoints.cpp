// Jobs of radsim_mpi that keep a checkpoint, stopped by termination
// signals and taken up again: a job whose every rank is signalled (as a
// batch system, or the launcher passing on its own signal, does), resumed
// on another number of ranks and stopped again by a signal to one other
// rank alone, then finished by radsim run; a signal to a rank other than 0
// while one long trial holds the job up; and runs of radsim run finished by
// radsim_mpi. Each resumed run gives the report, the distance files, the
// trial log and the summary's fractions of one radsim run done in one go.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../child_process.hpp"
#include "../support.hpp"
#include "mpi_launcher.hpp"
#include "run_records/run_record.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kFiles = {"--trial-log", "log.csv", "--summary", "summary.json"};
// Far trials of a few ms: chunks of 64 trials and more per rank come back
// throughout the second or so a job takes, so that the checkpoints move on
// while most trials are still to run.
const std::vector<std::string> kPerTrial = {"run",      "far",  "--streams", "per-trial", "--seed", "3",
                                            "--trials", "1000", "--steps",   "20000"};
const std::vector<std::string> kSingle = {"run", "near", "--trials", "300", "--steps", "20000"};
const std::vector<std::string> kOften = {"--checkpoint-every", "0.05"};

// Waits at most a minute for ready(); whether it came true.
template <class Ready>
bool wait_for(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Whether the checkpoint at p holds trials after trial `after`. (It is
// replaced by a rename, so a reader sees a whole one.)
bool checkpoint_after(const fs::path& p, int32_t after) {
  RunRecord r;
  return fs::exists(p) && read_run_record(p.string(), r).empty() && r.last > after;
}

// Sends sig to the given ranks of the job that the launcher `job` runs,
// found first, so that they all get it at once.
void signal_ranks(const Child& job, std::initializer_list<int> ranks, int sig) {
  std::vector<pid_t> pids;
  for (const int rank : ranks) {
    const std::vector<pid_t> found = ranks_of(job.pid(), rank);
    ASSERT_EQ(found.size(), 1u) << "rank " << rank;
    pids.push_back(found[0]);
  }
  for (const pid_t pid : pids) ASSERT_EQ(kill(pid, sig), 0);
}

// What a run stopped by a signal must leave: the status of the signal, no
// report, the one line that says where it stopped, and in its directory the
// checkpoint alone (no result, no temporary file) of a run part way.
RunRecord expect_stopped(Child& job, int sig, const fs::path& dir, const std::string& program) {
  EXPECT_EQ(job.wait_at_most(60s), 128 + sig) << job.err();
  EXPECT_EQ(job.out(), "");
  const std::string line = program + ": stopped by SIG" + sigabbrev_np(sig) + " after trial ";
  const std::size_t at = job.err().find(line);
  EXPECT_NE(at, std::string::npos) << job.err();
  EXPECT_EQ(job.err().find(program + ": stopped by", at + 1), std::string::npos) << job.err();
  EXPECT_EQ(entries(dir), std::vector<std::string>{"ck"}) << job.err();
  RunRecord ck;
  EXPECT_EQ(read_run_record((dir / "ck").string(), ck), "");
  EXPECT_EQ(ck.kind, "checkpoint");
  EXPECT_GE(ck.last, ck.first);
  EXPECT_LT(ck.last, ck.checkpoint ? ck.checkpoint->range_last : ck.run.model.run.trials);
  return ck;
}

// One radsim run of the whole run, in its own directory, its report in
// report.txt.
fs::path whole(const std::vector<std::string>& run, const std::string& name) {
  const fs::path dir = fresh_dir("mpi_ck_whole_" + name);
  const Completed r = run_cli(with(with(run, kFiles), {"--threads", "3"}), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  write_file(dir / "report.txt", r.out);
  return dir;
}

// The finished run in dir against the one in one go in whole_dir.
void expect_whole(const Completed& r, const fs::path& dir, const fs::path& whole_dir, int32_t resumes) {
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(whole_dir / "report.txt"));
  EXPECT_FALSE(fs::exists(dir / "ck"));  // a finished run removes its checkpoint
  for (const char* f : {"log.csv", "rd12_001.out", "rd13_001.out"}) {
    ASSERT_EQ(fs::exists(dir / f), fs::exists(whole_dir / f)) << f;
    if (fs::exists(whole_dir / f)) {
      EXPECT_EQ(read_file(dir / f), read_file(whole_dir / f)) << f;
    }
  }
  const auto a = nlohmann::json::parse(read_file(whole_dir / "summary.json"));
  const auto b = nlohmann::json::parse(read_file(dir / "summary.json"));
  for (const char* key : {"outcome_fractions", "deviates_drawn", "trials_run"}) {
    EXPECT_EQ(b.at(key), a.at(key)) << key;
  }
  EXPECT_EQ(b.at("resumes"), resumes);
}

// SIGTERM to every rank at once: rank 0 writes the checkpoint before any
// rank ends. Resumed on two ranks and stopped by SIGHUP to rank 1 alone,
// which passes it on to rank 0. Then finished by radsim run.
TEST(MpiCheckpoint, AJobStoppedTwiceGoesOnOnOtherRanksAndInRadsimRun) {
  const fs::path whole_dir = whole(kPerTrial, "per_trial");
  const fs::path dir = fresh_dir("mpi_ck_stopped");

  Child first(RADSIM_MPIEXEC, launch(3, with(with(kPerTrial, kFiles), with({"--threads", "1", "--checkpoint", "ck"}, kOften))),
              dir);
  ASSERT_TRUE(wait_for([&] { return checkpoint_after(dir / "ck", 0); })) << first.err();
  signal_ranks(first, {0, 1, 2}, SIGTERM);
  const RunRecord ck1 = expect_stopped(first, SIGTERM, dir, "radsim_mpi");
  EXPECT_EQ(ck1.checkpoint->resumes, 0);

  Child second(RADSIM_MPIEXEC, launch(2, with({"run", "--resume", "ck", "--threads", "2"}, kOften)), dir);
  ASSERT_TRUE(wait_for([&] { return checkpoint_after(dir / "ck", ck1.last); })) << second.err();
  signal_ranks(second, {1}, SIGHUP);
  const RunRecord ck2 = expect_stopped(second, SIGHUP, dir, "radsim_mpi");
  EXPECT_GT(ck2.last, ck1.last);
  EXPECT_EQ(ck2.checkpoint->resumes, 1);

  const Completed last = run_cli({"run", "--resume", "ck", "--threads", "3"}, dir);
  EXPECT_EQ(last.err, "");
  expect_whole(last, dir, whole_dir, 2);
}

// Trial 1 of the per-trial streams with seed 1 ends at its first step,
// trial 2 runs every step: while it runs, rank 1 runs it or, with nothing
// left to run, waits for the end of the job. Either way SIGINT to rank 1
// alone stops the job with the checkpoint of trial 1.
TEST(MpiCheckpoint, ASignalToAnotherRankStopsTheJobWhileALongTrialRuns) {
  const fs::path dir = fresh_dir("mpi_ck_long_trial");
  Child job(RADSIM_MPIEXEC,
            launch(2, {"run", "far", "--streams", "per-trial", "--seed", "1", "--trial-range", "1:2", "--partial",
                       "part", "--steps", "4000000", "--gaussian-table", "no", "--threads", "1", "--checkpoint", "ck",
                       "--checkpoint-every", "0"}),
            dir);
  // Rank 0 writes a checkpoint only once every rank has set its signals
  // aside (the ranks have met for the math library's verdict).
  ASSERT_TRUE(wait_for([&] { return checkpoint_after(dir / "ck", 0); })) << job.err();
  signal_ranks(job, {1}, SIGINT);
  const RunRecord ck = expect_stopped(job, SIGINT, dir, "radsim_mpi");
  EXPECT_EQ(ck.last, 1);
  EXPECT_EQ(ck.checkpoint->range_last, 2);
}

// Runs of radsim run stopped by SIGINT before their first periodic
// checkpoint, finished by radsim_mpi: the per-trial streams on three
// ranks, the single stream on the one rank it runs on.
TEST(MpiCheckpoint, RunsOfRadsimGoOnUnderMpi) {
  const struct {
    const char* name;
    std::vector<std::string> run;
    int ranks;
  } cases[] = {{"per_trial", kPerTrial, 3}, {"single", kSingle, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path whole_dir = whole(c.run, c.name);
    const fs::path dir = fresh_dir(std::string("mpi_ck_from_radsim_") + c.name);
    Child run(RADSIM_CLI, with(with(c.run, kFiles), {"--threads", "2", "--checkpoint", "ck", "--progress"}), dir);
    ASSERT_TRUE(wait_for([&] { return !run.err().empty(); }));  // a trial is in
    ASSERT_EQ(kill(run.pid(), SIGINT), 0);
    expect_stopped(run, SIGINT, dir, "radsim");

    const Completed r = run_mpi(c.ranks, {"run", "--resume", "ck", "--threads", "2"}, dir);
    expect_whole(r, dir, whole_dir, 1);
    EXPECT_EQ(nlohmann::json::parse(read_file(dir / "summary.json")).value("mpi_ranks", 1), c.ranks);
  }
}

}  // namespace
}  // namespace radsim::test
