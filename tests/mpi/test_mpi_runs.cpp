// radsim_mpi under the MPI launcher against one radsim run process: the
// same report, distance files and trial log on one rank and on three (with
// the table of Gaussian deviates shared by the ranks), a part of a run
// merged with parts run elsewhere; the refusals with one message, those
// of --resume and --checkpoint included; and a rank killed in the middle of
// a run, which must end the job without any result.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../child_process.hpp"
#include "../support.hpp"
#include "run_flow/checkpoint.hpp"
#include "mpi_launcher.hpp"
#include "run_records/run_record.hpp"
#include "vesk_chem_main/random/ran2.hpp"
#include "model/variants.hpp"
#include "engines/run_config.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> far_run(std::vector<std::string> more = {}) {
  return with({"run", "far", "--streams", "per-trial", "--seed", "5", "--trials", "60", "--steps", "20000",
               "--trial-log", "log.csv", "--summary", "summary.json"},
              more);
}

// A part of that run: no summary, which only the merge of the parts writes.
std::vector<std::string> far_part(const std::string& range, const std::string& file,
                                  std::vector<std::string> more = {}) {
  std::vector<std::string> a = far_run(with(std::move(more), {"--trial-range", range, "--partial", file}));
  const auto summary = std::find(a.begin(), a.end(), "--summary");
  a.erase(summary, summary + 2);
  return a;
}

void expect_same_files(const fs::path& a, const fs::path& b, const std::string& what) {
  for (const char* f : {"log.csv", "rd12_001.out", "rd13_001.out"}) {
    ASSERT_TRUE(fs::exists(b / f)) << what << " " << f;
    EXPECT_EQ(read_file(a / f), read_file(b / f)) << what << " " << f;
  }
}

nlohmann::json summary_in(const fs::path& dir) { return nlohmann::json::parse(read_file(dir / "summary.json")); }

// The end of a progress line: the outcome counts after the last redraw,
// without the blanks that wipe a longer line drawn before.
std::string final_counts(const std::string& err) {
  std::string last = err.substr(err.rfind('\r') + 1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\n')) last.pop_back();
  return last.find('|') == std::string::npos ? "" : last.substr(last.find('|'));
}

// The same run in adaptive steps, over trials of full length.
std::vector<std::string> adaptive(std::vector<std::string> run) {
  *(std::find(run.begin(), run.end(), "--steps") + 1) = "500000";
  return with(run, {"--stepping", "adaptive"});
}

TEST(MpiRun, OneRankAndThreeGiveTheBytesOfOneProcess) {
  const fs::path one = fresh_dir("mpi_one_process");
  const Completed want = run_cli(far_run({"--threads", "3", "--progress"}), one);
  ASSERT_EQ(want.status, 0) << want.err;
  const fs::path one_adaptive = fresh_dir("mpi_one_process_adaptive");
  const Completed want_adaptive = run_cli(adaptive(far_run({"--threads", "3"})), one_adaptive);
  ASSERT_EQ(want_adaptive.status, 0) << want_adaptive.err;
  const struct {
    int ranks;
    std::vector<std::string> more;
    bool adaptive = false;
  } cases[] = {
      {1, {"--threads", "2"}},
      // The table shared by the three ranks; rank 0 shows every rank's trials.
      {3, {"--threads", "2", "--gaussian-table", "yes", "--progress"}},
      {3, {"--threads", "2"}, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.ranks) + " ranks" + (c.adaptive ? ", adaptive" : "");
    const fs::path dir = fresh_dir("mpi_" + std::to_string(c.ranks));
    const Completed got = run_mpi(c.ranks, c.adaptive ? adaptive(far_run(c.more)) : far_run(c.more), dir);
    ASSERT_EQ(got.status, 0) << what << "\n" << got.err;
    const bool table = std::find(c.more.begin(), c.more.end(), "--gaussian-table") != c.more.end();
    if (std::find(c.more.begin(), c.more.end(), "--progress") != c.more.end()) {
      EXPECT_NE(got.err.find("radsim_mpi run far: 60/60 trials (100.0%)"), std::string::npos) << got.err;
      EXPECT_EQ(final_counts(got.err), final_counts(want.err)) << got.err;
      EXPECT_EQ(got.err.find("radsim_mpi: "), std::string::npos) << got.err;
    } else {
      EXPECT_TRUE(got.err.empty()) << what << "\n" << got.err;
    }
    EXPECT_EQ(got.out, c.adaptive ? want_adaptive.out : want.out) << what;
    expect_same_files(c.adaptive ? one_adaptive : one, dir, what);
    const nlohmann::json a = summary_in(c.adaptive ? one_adaptive : one), b = summary_in(dir);
    EXPECT_EQ(b.at("mpi_ranks"), c.ranks);
    EXPECT_EQ(b.at("threads"), 2);
    EXPECT_EQ(b.at("gaussian_table"), table);
    for (const char* key :
         {"outcome_fractions", "deviates_drawn", "trials_run", "streams", "seed", "parameters", "stepping"}) {
      EXPECT_EQ(a.at(key), b.at(key)) << what << " " << key;
    }
  }
  // A part of the run on three ranks, merged with the rest run by radsim.
  const fs::path parts = fresh_dir("mpi_partial");
  const Completed middle =
      run_mpi(3, far_part("11:50", "b.part", {"--threads", "1"}), parts);
  ASSERT_EQ(middle.status, 0) << middle.err;
  EXPECT_TRUE(middle.out.empty());
  for (const char* range : {"1:10", "51:60"}) {
    const Completed r = run_cli(far_part(range, std::string(range) + ".part"), parts);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Completed merged =
      run_cli({"merge", "51:60.part", "b.part", "1:10.part", "--trial-log", "log.csv"}, parts);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, want.out);
  expect_same_files(one, parts, "merged");
}

// The test engine of the trial-model seam on three ranks: the bytes of one
// process, as for the three-particle model.
TEST(MpiRun, TheTestEngineOnThreeRanksGivesTheBytesOfOneProcess) {
  const std::vector<std::string> run = {"run", "near", "--trial-model", "free-decay", "--streams", "per-trial",
                                        "--seed", "5", "--trials", "200", "--steps", "3000",
                                        "--set", "scavenging.rate_per_s=1e10", "--trial-log", "log.csv",
                                        "--summary", "summary.json"};
  const fs::path one = fresh_dir("mpi_decay_one");
  const Completed want = run_cli(with(run, {"--threads", "1"}), one);
  ASSERT_EQ(want.status, 0) << want.err;
  const fs::path dir = fresh_dir("mpi_decay_three");
  const Completed got = run_mpi(3, with(run, {"--threads", "2"}), dir);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(read_file(dir / "log.csv"), read_file(one / "log.csv"));
  const nlohmann::json a = summary_in(one), b = summary_in(dir);
  EXPECT_EQ(b.at("mpi_ranks"), 3);
  for (const char* key : {"outcome_fractions", "survival_fractions", "deviates_drawn", "trials_run", "parameters"}) {
    EXPECT_EQ(a.at(key), b.at(key)) << key;
  }
}

// A chemistry's run on three ranks: the many-particle engine's bytes of one
// process, its report, trial log and table of counts.
TEST(MpiRun, AChemistryOnThreeRanksGivesTheBytesOfOneProcess) {
  const std::string chemistry =
      "[run]\ntrials = 40\nseed = 3\nend_time_s = 1e-9\n[output]\nreport_times_ps = [10, 100, 1000]\n"
      "[chemistry.species.a]\ndiffusion_m2_per_s = 1e-9\ncharge = -1\n"
      "[chemistry.species.b]\ndiffusion_m2_per_s = 2e-9\ncharge = 1\n"
      "[[chemistry.reactions]]\nreactants = [\"a\", \"b\"]\nradius_nm = 0.5\nprobability = 1.0\n"
      "[[chemistry.start]]\nspecies = \"a\"\ncount = 3\nsphere_radius_nm = 2\n"
      "[[chemistry.start]]\nspecies = \"b\"\ncount = 3\nsphere_radius_nm = 2\n";
  const std::vector<std::string> run = {"run", "--model", "c.toml", "--trial-log", "log.csv", "--summary", "summary.json"};
  const fs::path one = fresh_dir("mpi_chemistry_one");
  write_file(one / "c.toml", chemistry);
  const Completed want = run_cli(with(run, {"--threads", "1"}), one);
  ASSERT_EQ(want.status, 0) << want.err;
  const fs::path dir = fresh_dir("mpi_chemistry_three");
  write_file(dir / "c.toml", chemistry);
  const Completed got = run_mpi(3, with(run, {"--threads", "2"}), dir);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  for (const char* f : {"log.csv", "species_counts.csv", "reaction_counts.csv"}) {
    EXPECT_EQ(read_file(dir / f), read_file(one / f)) << f;
  }
  EXPECT_EQ(summary_in(dir).at("species_counts"), summary_in(one).at("species_counts"));
}

// A run that stops at a precision stops after the same trial on two ranks
// as in one process, with the same bytes: the chunks end at the checks.
TEST(MpiRun, StopsAtAPrecisionWhereOneProcessStops) {
  const std::vector<std::string> run = {"run", "far", "--streams", "per-trial", "--seed", "4", "--trials", "3000",
                                        "--steps", "2000", "--until-standard-error", "0.02", "--check-every", "50",
                                        "--trial-log", "log.csv", "--summary", "summary.json"};
  const fs::path one = fresh_dir("mpi_until_one");
  const Completed want = run_cli(with(run, {"--threads", "3"}), one);
  ASSERT_EQ(want.status, 0) << want.err;
  const fs::path two = fresh_dir("mpi_until_two");
  const Completed got = run_mpi(2, with(run, {"--threads", "2"}), two);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  expect_same_files(one, two, "2 ranks");
  const nlohmann::json a = summary_in(one), b = summary_in(two);
  EXPECT_LT(a.at("trials_run").get<int>(), 3000);
  for (const char* key : {"trials_run", "outcome_intervals_95", "until_standard_error", "parameters"}) {
    EXPECT_EQ(a.at(key), b.at(key)) << key;
  }
}

// radsim_mpi validate: every rank runs its block of each run's trials,
// every count is summed, and the table is that of one process; with more
// ranks than a run has trials too.
TEST(MpiRun, ValidateOnRanksJudgesTheNumbersOfOneProcess) {
  // stepping judges the outcome fractions, whose counts are summed too;
  // products, a chemistry's tallies and record checks.
  const std::vector<std::string> args = {"validate", "--quick", "--case", "neutral-pair", "--case", "scavenging",
                                         "--case", "stepping", "--case", "products", "--trials", "10",
                                         "--no-progress", "--format", "svg", "--out", "v"};
  const fs::path one = fresh_dir("mpi_validate_one");
  std::vector<std::string> local = args;
  local.insert(local.end(), {"--threads", "2"});
  const Completed want = run_cli(local, one);
  ASSERT_LE(want.status, 1) << want.err;
  ASSERT_NE(want.out.find("| neutral-pair |"), std::string::npos);
  ASSERT_NE(want.out.find("| products | count of C |"), std::string::npos);
  const fs::path dir = fresh_dir("mpi_validate_ranks");
  std::vector<std::string> ranked = args;
  ranked.insert(ranked.end(), {"--threads", "1"});
  const Completed got = run_mpi(11, ranked, dir);
  EXPECT_EQ(got.status, want.status) << got.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_TRUE(fs::exists(dir / "v" / "validation.json"));
}

// The model of a run file and --set reaches every rank.
TEST(MpiRun, TakesTheModelOfARunFileAndSet) {
  const std::vector<std::string> args = {"run", "--model", "m.toml", "--set", "medium.permittivity=30",
                                         "--trials", "12", "--steps", "3000", "--trial-log", "log.csv",
                                         "--threads", "1"};
  const std::string file = "base = \"near\"\n[run]\nstreams = \"per-trial\"\nseed = 8\n[target]\nradius_nm = 2.0\n";
  const fs::path one = fresh_dir("mpi_model_one"), two = fresh_dir("mpi_model_two");
  write_file(one / "m.toml", file);
  write_file(two / "m.toml", file);
  const Completed want = run_cli(args, one);
  ASSERT_EQ(want.status, 0) << want.err;
  const Completed got = run_mpi(2, args, two);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  expect_same_files(one, two, "model");
  // ... which is not the near variant's own run.
  EXPECT_NE(run_cli({"run", "near", "--streams", "per-trial", "--seed", "8", "--trials", "12", "--steps", "3000"},
                    fresh_dir("mpi_model_plain"))
                .out,
            want.out);
}

// Without --threads the ranks of a machine that may use the same
// processors share them out instead of each starting a thread for every
// one of them.
TEST(MpiRun, WithoutThreadsTheRanksOfAMachineShareItsProcessors) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int usable = CPU_COUNT(&set);
  const fs::path dir = fresh_dir("mpi_default_threads");
  const Completed r = run_mpi(3, {"run", "near", "--streams", "per-trial", "--trials", "6", "--steps", "200",
                                  "--distance-files", "no", "--summary", "summary.json"},
                              dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(summary_in(dir).at("threads"), std::max(1, usable / 3)) << usable << " processors";
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each refusal: its status (2 for a usage error), the message once (from
// rank 0), no output, and a checkpoint there left as it was. The launcher
// adds a notice of its own about the status.
TEST(MpiRun, RefusalsComeOnceFromRank0) {
  // Checkpoints of far runs with seed 5 before their first trial (in the
  // single stream with a generator state, whatever it is).
  const auto checkpoint_of = [](Streams streams) {
    RunConfig cfg = RunConfig::for_variant(*variant_by_name("far"));
    cfg.model.run.trials = 4;
    cfg.model.run.streams = streams;
    cfg.model.run.seed = 5;
    RunRecord ck = checkpoint_of_run(cfg, OutputOptions{}, 600.0);
    if (streams == Streams::single) ck.checkpoint->generator = Ran2{};
    return encode_run_record(ck);
  };
  const std::string per_trial = checkpoint_of(Streams::per_trial);
  const std::string single = checkpoint_of(Streams::single);
  const struct {
    int ranks;
    std::vector<std::string> args;
    int status;
    std::string message;
    const std::string* checkpoint = nullptr;  // in ck before the run
  } cases[] = {
      {2, {"run", "far", "--trials", "4", "--steps", "100"}, 2,
       "radsim_mpi: the single stream runs on one machine: use radsim run --threads, or --streams per-trial\n"},
      {3, {"run", "far", "--streams", "per-trial", "--trials", "x"}, 2,
       "radsim_mpi: --trials: \"x\" is not a whole number\n"},
      {3, {"run", "far", "--streams", "per-trial", "--trial-range", "1:3"}, 2,
       "radsim_mpi: --trial-range needs --partial FILE"},
      {3, {"run", "--resume", "ck", "--seed", "9"}, 2, "radsim_mpi: --seed: the checkpoint's run has 5, not 9\n",
       &per_trial},
      {2, {"run", "--resume", "ck"}, 2,
       "radsim_mpi: ck: a run in the single stream, which runs on one machine: go on with radsim run --resume ck, "
       "or on one rank\n",
       &single},
      // Found by rank 0, which alone reads the table and the checkpoint and
      // writes the results.
      {3, {"run", "far", "--streams", "per-trial", "--trials", "2", "--dist-mode", "4", "--input", "missing.dat"}, 1,
       "missing.dat: No such file or directory\n"},
      {3, {"run", "far", "--streams", "per-trial", "--trials", "2", "--output-dir", "missing"}, 1,
       "missing/rd12_001.out: No such file or directory\n"},
      {3, {"run", "--resume", "missing.ck"}, 1, "missing.ck: No such file or directory\n"},
      {3, {"run", "far", "--streams", "per-trial", "--trials", "2", "--checkpoint", "ck"}, 1,
       "ck: already exists (the checkpoint of a stopped run?): radsim_mpi run --resume ck goes on", &per_trial},
  };
  // All at once: a job that refuses spends its time in the launcher.
  std::vector<fs::path> dirs;
  std::vector<std::unique_ptr<Child>> jobs;
  for (const auto& c : cases) {
    dirs.push_back(fresh_dir("mpi_refusal_" + std::to_string(dirs.size())));
    if (c.checkpoint) write_file(dirs.back() / "ck", *c.checkpoint);
    jobs.push_back(std::make_unique<Child>(RADSIM_MPIEXEC, launch(c.ranks, c.args), dirs.back()));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Child& job = *jobs[i];
    const int status = job.wait_at_most(120s);
    const std::string err = job.err();
    EXPECT_EQ(status, c.status) << c.message << err;
    EXPECT_EQ(job.out(), "");
    EXPECT_EQ(count_of(err, c.message), 1u) << err;
    EXPECT_LE(count_of(err, "radsim_mpi:"), 1u) << err;
    EXPECT_EQ(entries(dirs[i]), c.checkpoint ? std::vector<std::string>{"ck"} : std::vector<std::string>{})
        << c.message;
    if (c.checkpoint) {
      EXPECT_EQ(read_file(dirs[i] / "ck"), *c.checkpoint);
    }
  }
}

TEST(MpiRun, ARankKilledInTheRunEndsTheJobWithoutResults) {
  const fs::path dir = fresh_dir("mpi_killed");
  Child job(RADSIM_MPIEXEC,
            launch(3, {"run", "far", "--streams", "per-trial", "--trials", "300", "--steps", "200000", "--threads", "1",
                       "--trial-log", "log.csv", "--summary", "summary.json", "--progress"}),
            dir);
  // Once rank 0 shows trials done, chunks are out on every rank and most
  // of the run is still to come.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (job.err().find("/300 trials") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(job.err().find("/300 trials"), std::string::npos) << job.err();
  const std::vector<pid_t> rank1 = ranks_of(job.pid(), 1);
  ASSERT_EQ(rank1.size(), 1u);
  ASSERT_EQ(kill(rank1[0], SIGKILL), 0);
  const int status = job.wait_at_most(60s);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1) << "the job went on without its rank";
  EXPECT_EQ(job.out(), "");
  EXPECT_EQ(entries(dir), std::vector<std::string>{}) << job.err();
  EXPECT_EQ(job.err().find("100.0%"), std::string::npos) << job.err();
}

}  // namespace
}  // namespace radsim::test
