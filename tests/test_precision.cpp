// Intervals that stay honest near 0 and 1, and runs that stop at the
// precision asked for: the Wilson interval against hand-computed values;
// the stopping count, found again from the trial log, the same on one and
// three threads; the stopped run the run of that many trials to the last
// bit, also where a survival row meets the clamp at 0 with the weight of
// the shorter run; on the command line the bytes of --trials K, the
// summary's record of the rule, the progress line and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine_outcome.hpp"
#include "run_flow/run_flow.hpp"
#include "run_records/run_summary.hpp"
#include "support.hpp"
#include "engines/run_config.hpp"

namespace radsim {
namespace {

TEST(WilsonInterval, HandComputedValuesWithNoneAndAllOfTheTrials) {
  // (p + z^2/2n -+ z sqrt(p(1-p)/n + z^2/4n^2)) / (1 + z^2/n), z = 1.96,
  // worked out to 40 digits.
  const struct {
    int64_t x, n;
    double low, high, half_width;
  } cases[] = {
      {0, 10, 0.0, 0.277540168766617, 0.138770084383308},  // none: [0, z^2/(n + z^2)]
      {10, 10, 0.722459831233383, 1.0, 0.138770084383308},  // all
      {5, 10, 0.236589593615487, 0.763410406384513, 0.263410406384513},
      {37, 100, 0.281822125695092, 0.467796524248669, 0.0929871992767886},
      {1, 1000, 0.000176541829057271, 0.00564270296016047, 0.0027330805655516},
      {0, 1, 0.0, 0.793456708526107, 0.396728354263054},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " of " + std::to_string(c.n));
    const std::optional<WilsonInterval> w = wilson_interval_95(c.x, c.n);
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->low, c.low, 1e-14);
    EXPECT_NEAR(w->high, c.high, 1e-14);
    EXPECT_NEAR(w->half_width, c.half_width, 1e-14);
    // The ends are exact where the fraction is.
    if (c.x == 0) {
      EXPECT_EQ(w->low, 0.0);
    }
    if (c.x == c.n) {
      EXPECT_EQ(w->high, 1.0);
    }
  }
  EXPECT_FALSE(wilson_interval_95(int64_t{0}, 0));
  EXPECT_FALSE(wilson_interval_95(std::nan(""), 10));
}

// Every trial of near with this scavenging rate loses OH at step 2, in a
// clamped removal, or at step 1 by recombination: the OH survival row
// reaches 0, where the clamp acts with the weight of the run.
RunConfig scavenged_in_every_trial(int32_t threads) {
  RunConfig cfg = RunConfig::for_variant(kNear);
  cfg.model.run.trials = 500;
  cfg.model.run.steps = 200;
  cfg.model.run.streams = Streams::per_trial;
  cfg.model.scavenging.on = true;
  cfg.model.scavenging.rate_per_s = 1e15;
  cfg.engine.threads = threads;
  cfg.gaussian_table = GaussianTableUse::never;
  cfg.until = PrecisionGoal{0.02, 11, {"species2_scavenged"}};
  return cfg;
}

// The scavenged column of each trial log row (trial,end_code,end_step,
// draws,scavenged,hit_e,hit_oh), in order.
std::vector<int> scavenged_of(const std::string& log) {
  std::vector<int> v;
  std::istringstream in(log);
  for (std::string row; std::getline(in, row);) {
    std::istringstream cols(row);
    std::string col;
    for (int i = 0; i < 5; ++i) std::getline(cols, col, ',');
    v.push_back(std::stoi(col));
  }
  return v;
}

TEST(PrecisionStop, TheFirstCheckThatMeetsTheGoalOnAnyThreadCountAsTheRunOfThatManyTrials) {
  const auto one = run_in_memory(scavenged_in_every_trial(1), true);
  const int32_t k = one->last_added;
  ASSERT_LT(k, 500);
  ASSERT_EQ(k % 11, 0);
  // The stop found again from the trial log: the first multiple of 11 at
  // which the scavenged fraction's interval is narrow enough.
  const std::vector<int> scavenged = scavenged_of(one->trial_log);
  ASSERT_EQ(scavenged.size(), static_cast<std::size_t>(k));
  int64_t x = 0;
  int32_t first_met = 0;
  for (int32_t n = 1; n <= k && first_met == 0; ++n) {
    x += scavenged[static_cast<std::size_t>(n - 1)];
    const double p = static_cast<double>(x) / n, z = 1.96;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / (1 + z * z / n);
    if (n % 11 == 0 && half <= z * 0.02) first_met = n;
  }
  EXPECT_EQ(first_met, k);

  const auto three = run_in_memory(scavenged_in_every_trial(3), true);
  RunConfig plain = scavenged_in_every_trial(3);
  plain.until.reset();
  plain.model.run.trials = k;
  const auto of_k = run_in_memory(plain, true);
  for (const MemoryRun* r : {three.get(), of_k.get()}) {
    EXPECT_EQ(r->last_added, k);
    EXPECT_EQ(r->model->ntrial(), k);
    expect_same_observables(r->obs, one->obs, "stopped at k");
    EXPECT_EQ(r->trial_log, one->trial_log);
  }
  EXPECT_EQ(one->measures.goal_max_trials, 500);
  // What makes this case matter: with the weight 1/k the OH row goes below
  // 0 and is held there by the clamp, which the weight 1/500 of the run as
  // it ran never does.
  double f = 1.0;
  for (int32_t i = 0; i < k; ++i) f -= 1.0 / k;
  EXPECT_LT(f, 0.0) << "the stop should come at a count where the clamp acts";
}

namespace fs = std::filesystem;
using test::Completed;
using test::run_cli;

const std::vector<std::string> kFarPerTrial = {"run", "far", "--streams", "per-trial", "--seed", "4",
                                               "--steps", "2000", "--trial-log", "log.csv"};

TEST(PrecisionStop, OnTheCommandLineTheBytesOfTheRunOfThatManyTrials) {
  const fs::path dir = test::fresh_dir("until_se");
  const Completed stopped = run_cli(test::with(kFarPerTrial, {"--trials", "3000", "--until-standard-error", "0.02",
                                                              "--check-every", "50", "--threads", "3", "--summary",
                                                              "s.json", "--progress"}),
                                    dir);
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  const nlohmann::json s = nlohmann::json::parse(test::read_file(dir / "s.json"));
  const int64_t k = s.at("trials_run").get<int64_t>();
  ASSERT_LT(k, 3000);
  EXPECT_EQ(k % 50, 0);
  EXPECT_EQ(s.at("parameters").at("ntrial"), k);
  const nlohmann::json& u = s.at("until_standard_error");
  EXPECT_EQ(u.at("standard_error"), 0.02);
  EXPECT_EQ(u.at("check_every"), 50);
  EXPECT_EQ(u.at("max_trials"), 3000);
  EXPECT_EQ(u.at("reached"), true);
  EXPECT_LE(u.at("largest_standard_error").get<double>(), 0.02);
  EXPECT_EQ(u.at("outcomes").size(), 6u);
  // The progress line shows the largest standard error against the goal.
  EXPECT_NE(stopped.err.find("(goal 0.02)"), std::string::npos) << stopped.err;

  const fs::path plain = test::fresh_dir("until_se_plain");
  const Completed of_k = run_cli(test::with(kFarPerTrial, {"--trials", std::to_string(k), "--threads", "1"}), plain);
  ASSERT_EQ(of_k.status, 0) << of_k.err;
  EXPECT_EQ(stopped.out, of_k.out);
  for (const char* f : {"log.csv", "rd12_001.out", "rd13_001.out"}) {
    EXPECT_EQ(test::read_file(dir / f), test::read_file(plain / f)) << f;
  }
}

// A chemistry stops on the standard error of a named count, and its
// results are the bytes of the run of that many trials; a goal on no count
// or an unknown one is refused.
TEST(PrecisionStop, AChemistryStopsOnANamedCount) {
  const fs::path dir = test::fresh_dir("until_se_chemistry");
  test::write_file(dir / "c.toml",
                   "[run]\ntrials = 5000\nend_time_s = 1e-9\n[output]\nreport_times_ps = [10, 1000]\n"
                   "[chemistry.species.a]\ndiffusion_m2_per_s = 1e-9\n[chemistry.species.b]\ndiffusion_m2_per_s = 1e-9\n"
                   "[chemistry.species.c]\ndiffusion_m2_per_s = 1e-9\n"
                   "[[chemistry.reactions]]\nreactants = [\"a\", \"b\"]\nproducts = [\"c\"]\nradius_nm = 0.5\n"
                   "probability = 1.0\n[[chemistry.start]]\nspecies = \"a\"\nposition_nm = [1, 0, 0]\n"
                   "[[chemistry.start]]\nspecies = \"b\"\nposition_nm = [0, 0, 0]\n");
  const Completed stopped = run_cli({"run", "--model", "c.toml", "--until-standard-error", "0.03",
                                     "--until-standard-error-of", "species_counts.c", "--check-every", "50",
                                     "--threads", "3", "--summary", "s.json"},
                                    dir);
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  const nlohmann::json s = nlohmann::json::parse(test::read_file(dir / "s.json"));
  const int64_t k = s.at("trials_run").get<int64_t>();
  ASSERT_LT(k, 5000);
  EXPECT_EQ(k % 50, 0);
  EXPECT_EQ(s.at("until_standard_error").at("reached"), true);
  EXPECT_LE(s.at("until_standard_error").at("largest_standard_error").get<double>(), 0.03);
  const Completed of_k = run_cli({"run", "--model", "c.toml", "--trials", std::to_string(k), "--summary", "k.json"}, dir);
  ASSERT_EQ(of_k.status, 0) << of_k.err;
  EXPECT_EQ(stopped.out, of_k.out);
  EXPECT_EQ(s.at("species_counts"), nlohmann::json::parse(test::read_file(dir / "k.json")).at("species_counts"));
  for (const std::vector<std::string>& goal :
       {std::vector<std::string>{}, std::vector<std::string>{"--until-standard-error-of", "species_counts.zz"}}) {
    const Completed refused =
        run_cli(test::with({"run", "--model", "c.toml", "--until-standard-error", "0.03"}, goal), dir);
    EXPECT_EQ(refused.status, 2) << refused.err;
  }
}

TEST(PrecisionStop, RefusesWhatCannotStopAtAPrecision) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"run", "near", "--until-standard-error", "0.01"}, "--until-standard-error needs --streams per-trial"},
      {{"run", "near", "--streams", "per-trial", "--until-standard-error", "0.01", "--trial-range", "1:10",
        "--partial", "p"},
       "needs the whole run"},
      {{"run", "near", "--streams", "per-trial", "--check-every", "10"}, "--check-every needs --until-standard-error"},
      {{"run", "near", "--streams", "per-trial", "--until-standard-error", "0.01", "--until-standard-error-of",
        "pair_reactions"},
       "\"pair_reactions\" is not an outcome fraction"},
      {{"run", "near", "--streams", "per-trial", "--until-standard-error", "0"}, "not a standard error above 0"},
  };
  for (const auto& c : cases) {
    const fs::path dir = test::fresh_dir("until_se_refused");
    const Completed r = run_cli(c.args, dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().front(), '.') << "written: " << e.path();  // the captures only
    }
  }
}

}  // namespace
}  // namespace radsim
