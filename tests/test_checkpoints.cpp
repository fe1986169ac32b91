// Runs stopped by a termination signal and taken up again from their
// checkpoints: the report, the distance files, the trial log and the
// summary's fractions of the run done in one go, in both kinds of stream,
// on other thread counts after the stop than before it; a stop noticed
// while the trial in front runs for long; the files --resume refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "engines/run_config.hpp"
#include "run_flow/checkpoint.hpp"
#include "run_records/run_record.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits until ready() or the child ends; whether ready() came true.
template <class Ready>
bool wait_until(Child& child, Ready ready) {
  for (int i = 0; i < 4000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  (void)child;
  return false;
}

RunRecord read_checkpoint(const fs::path& p) {
  RunRecord r;
  const std::string e = read_run_record(p.string(), r);
  EXPECT_EQ(e, "");
  return r;
}

struct Stop {
  const char* name;
  std::vector<std::string> run;     // the run, without threads or result files
  int sig;
  bool after_periodic;              // stopped after a periodic checkpoint, or before the first one
  const char* threads_before;
  const char* threads_after;
  std::vector<std::string> again;   // options given again to --resume, with the same values
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class StoppedRun : public ::testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, ResumedGivesTheRunDoneInOneGo) {
  const Stop& c = GetParam();
  const std::vector<std::string> files = {"--trial-log", "log.csv", "--summary", "summary.json"};
  const auto whole_dir = fresh_dir(std::string("whole_") + c.name);
  const Completed whole = run_cli(with(with(c.run, files), {"--threads", "3"}), whole_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;

  const auto dir = fresh_dir(std::string("stopped_") + c.name);
  std::vector<std::string> args = with(with(c.run, files), {"--threads", c.threads_before, "--checkpoint", "ck"});
  args = with(args, c.after_periodic ? std::vector<std::string>{"--checkpoint-every", "0.05"}
                                     : std::vector<std::string>{"--progress"});
  Child run(RADSIM_CLI, args, dir);
  // After a periodic checkpoint: once the file is there. Before the first
  // one (every 600 s): once the progress line shows a trial added.
  const bool ready = c.after_periodic ? wait_until(run, [&] { return fs::exists(dir / "ck"); })
                                      : wait_until(run, [&] { return !run.err().empty(); });
  ASSERT_TRUE(ready) << "the run never reached the point of the stop";
  ASSERT_EQ(kill(run.pid(), c.sig), 0);
  ASSERT_EQ(run.wait_at_most(seconds(20)), 128 + c.sig) << run.err();
  EXPECT_EQ(run.out(), "");
  EXPECT_NE(run.err().find(std::string("radsim: stopped by SIG") + sigabbrev_np(c.sig) + " after trial "),
            std::string::npos)
      << run.err();
  // No result and no temporary file: only the checkpoint, of a run part way.
  ASSERT_EQ(entries(dir), std::vector<std::string>{"ck"});
  const RunRecord ck = read_checkpoint(dir / "ck");
  EXPECT_EQ(ck.kind, "checkpoint");
  EXPECT_GE(ck.last, 1);
  EXPECT_LT(ck.last, ck.run.model.run.trials);

  const Completed resumed = run_cli(with({"run", "--resume", "ck", "--threads", c.threads_after}, c.again), dir);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_EQ(resumed.out, whole.out);
  EXPECT_EQ(read_file(dir / "log.csv"), read_file(whole_dir / "log.csv"));
  for (const char* f : {"rd12_001.out", "rd13_001.out"}) {
    EXPECT_EQ(read_file(dir / f), read_file(whole_dir / f)) << f;
  }
  const auto a = nlohmann::json::parse(read_file(whole_dir / "summary.json"));
  const auto b = nlohmann::json::parse(read_file(dir / "summary.json"));
  EXPECT_EQ(b.at("outcome_fractions"), a.at("outcome_fractions"));
  EXPECT_EQ(b.at("deviates_drawn"), a.at("deviates_drawn"));
  EXPECT_EQ(b.at("trials_run"), a.at("trials_run"));
  EXPECT_EQ(b.at("stepping"), a.at("stepping"));  // the steps the trials took, single and jumps
  EXPECT_EQ(b.at("resumes"), 1);
  EXPECT_FALSE(fs::exists(dir / "ck"));  // a finished run removes its checkpoint
}

const std::vector<std::string> kSingle = {"run", "near", "--trials", "300", "--steps", "20000"};
const std::vector<std::string> kPerTrial = {"run", "far",      "--streams", "per-trial", "--seed",
                                            "3",   "--trials", "300",       "--steps",   "40000"};
// Adaptive steps: a hundred trials of some 3 ms each, the checkpoint after
// the first 50 ms.
const std::vector<std::string> kAdaptive = {"run",       "far",      "--streams", "per-trial", "--seed",  "3",
                                            "--stepping", "adaptive", "--trials",  "100",       "--steps", "300000"};

INSTANTIATE_TEST_SUITE_P(
    Streams, StoppedRun,
    ::testing::Values(Stop{"single_sigterm_after_checkpoint", kSingle, SIGTERM, true, "2", "1", {"near", "--steps", "20000"}},
                      Stop{"single_sigint_before_checkpoint", kSingle, SIGINT, false, "1", "4", {}},
                      Stop{"per_trial_sigterm_after_checkpoint", kPerTrial, SIGTERM, true, "4", "2",
                           {"--seed", "3", "--streams", "per-trial", "--trial-log", "log.csv"}},
                      Stop{"per_trial_sigint_before_checkpoint", kPerTrial, SIGINT, false, "2", "5", {}},
                      Stop{"adaptive_sigterm_after_checkpoint", kAdaptive, SIGTERM, true, "1", "3",
                           {"--stepping", "adaptive", "--adaptive-tolerance", "1e-6"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A trial that runs for seconds holds up the thread that adds trials in
// order: the stop must come while it waits, with the checkpoint of the
// trials before it. (With 4 000 000 steps trials 1 and 2 of far end within a
// few thousand steps and trial 3 runs all; in the per-trial streams with seed
// 1 trial 1 ends at step 1 and trial 2 runs all.) Had the stop waited for
// the long trial, the checkpoint would hold it.
TEST(StoppedRun, WhileTheTrialInFrontRunsLong) {
  const struct {
    std::vector<std::string> run;
    int32_t long_trial;
  } cases[] = {
      {{"run", "far", "--trials", "4"}, 3},
      {{"run", "far", "--streams", "per-trial", "--seed", "1", "--trials", "3"}, 2},
  };
  for (const auto& c : cases) {
    const auto dir = fresh_dir("long_head");
    Child run(RADSIM_CLI,
              with(c.run, {"--steps", "4000000", "--gaussian-table", "no", "--threads", "2", "--checkpoint", "ck",
                           "--progress"}),
              dir);
    ASSERT_TRUE(wait_until(run, [&] { return !run.err().empty(); }));  // a trial is in
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    ASSERT_EQ(run.wait_at_most(seconds(30)), 128 + SIGTERM) << run.err();
    const int32_t last = read_checkpoint(dir / "ck").last;
    EXPECT_GE(last, 1);
    EXPECT_LT(last, c.long_trial) << run.err();
  }
}

// Every refusal of --resume: the message, the status, the checkpoint left
// as it was and nothing written.
TEST(ResumeRefuses, WhatItCannotGoOnWith) {
  const auto dir = fresh_dir("resume_refusals");
  {
    Child run(RADSIM_CLI,
              {"run", "near", "--trials", "100000", "--steps", "1000", "--checkpoint", "ck", "--checkpoint-every", "0"},
              dir);
    ASSERT_TRUE(wait_until(run, [&] { return fs::exists(dir / "ck"); }));
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    ASSERT_EQ(run.wait_at_most(seconds(20)), 128 + SIGTERM);
  }
  ASSERT_EQ(run_cli({"run", "near", "--streams", "per-trial", "--trials", "4", "--steps", "50", "--trial-range",
                     "1:2", "--partial", "a.part"},
                    dir)
                .status,
            0);
  const std::string good = read_file(dir / "ck");
  write_file(dir / "truncated.ck", good.substr(0, good.size() - 10));
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x20;
  write_file(dir / "damaged.ck", flipped);
  write_file(dir / "other.toml", "base = \"near\"\n[run]\ntrials = 100000\nsteps = 1000\n[target]\nslowing = 20\n");
  RunRecord other = read_checkpoint(dir / "ck");
  other.run.version = "0.9.0";
  write_file(dir / "version.ck", encode_run_record(other));
  // Checkpoints of per-trial runs before their first trial, in fixed and in adaptive steps.
  for (const Stepping stepping : {Stepping::fixed, Stepping::adaptive}) {
    RunConfig cfg = RunConfig::for_variant(kFar);
    cfg.model.run.trials = 4;
    cfg.model.run.streams = Streams::per_trial;
    cfg.model.run.stepping = stepping;
    write_file(dir / (stepping == Stepping::fixed ? "fixed.ck" : "adaptive.ck"),
               encode_run_record(checkpoint_of_run(cfg, OutputOptions{}, 600.0)));
  }

  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"run", "--resume", "a.part"}, 1, "a.part: a partial run record, not a checkpoint"},
      {{"run", "--resume", "truncated.ck"}, 1, "truncated.ck: truncated"},
      {{"run", "--resume", "damaged.ck"}, 1, "damaged.ck: checksum mismatch"},
      {{"run", "--resume", "version.ck"}, 1, "version.ck: a checkpoint of radsim 0.9.0, and this is radsim "},
      {{"run", "--resume", "ck", "--steps", "1000", "--trials", "7"}, 2,
       "--trials: the checkpoint's run has 100000, not 7"},
      {{"run", "far", "--resume", "ck"}, 2, "variant: the checkpoint's run has near, not far"},
      // The model given again must be the checkpoint's.
      {{"run", "--resume", "ck", "--set", "target.radius_nm=2"}, 1,
       "radsim: ck is a checkpoint of another model: target.radius_nm differs (1.0 in ck, 2.0 in the model given)"},
      {{"run", "--resume", "ck", "--model", "other.toml"}, 1,
       "target.slowing differs (100.0 in ck, 20.0 in the model given)"},
      {{"run", "--resume", "ck", "--trial-log", "log.csv"}, 2, "--trial-log: the checkpoint's run has none, not /"},
      // The stepping and its tolerance are the model's.
      {{"run", "--resume", "fixed.ck", "--stepping", "adaptive"}, 1,
       "radsim: fixed.ck is a checkpoint of another model: run.stepping differs (\"fixed\" in fixed.ck, "
       "\"adaptive\" in the model given)"},
      {{"run", "--resume", "adaptive.ck", "--adaptive-tolerance", "1e-5"}, 1,
       "run.adaptive_tolerance differs (1e-6 in adaptive.ck, 1e-5 in the model given)"},
      // A new run does not overwrite a checkpoint that may be all a stopped run has.
      {{"run", "near", "--trials", "1", "--steps", "10", "--checkpoint", "ck"}, 1, "ck: already exists"},
  };
  const std::vector<std::string> before = entries(dir);
  for (const auto& c : cases) {
    const Completed r = run_cli(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(entries(dir), before) << c.message;
  }
  EXPECT_EQ(read_file(dir / "ck"), good);
}

}  // namespace
}  // namespace radsim::test
