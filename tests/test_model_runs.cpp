// Runs of models changed through run files and --set: against the stored
// runs of an independent implementation, against each other (a file, --set
// and the options are three ways to the same run), refused before anything
// is written when the model is bad, and moved the way the physics says
// when a switch is turned off.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNearParams = {
    "--set", "species.electron.diffusion_m2_per_s=5.5e-9", "--set", "reactions.electron_oh.probability=0.8",
    "--set", "target.radius_nm=1.2",  "--set", "medium.permittivity=40",
    "--set", "reactions.electron_h3o.release_margin_nm=0.2"};
const std::vector<std::string> kFarParams = {
    "--streams", "per-trial", "--seed", "2", "--dist-mode", "1",
    "--set", "reactions.electron_h3o.radius_nm=0.6", "--set", "reactions.electron_h3o.probability=0.6",
    "--set", "start.contact_distance_nm=0.5", "--set", "target.half_length_nm=2.5",
    "--set", "scavenging.rate_per_s=5e8", "--set", "start.fixed_radius_nm=1.0",
    "--set", "start.site_offset_nm=2.0", "--set", "target.slowing=20"};

TEST(ModelReferenceRun, MatchesIndependentImplementation) {
  const struct {
    const char* variant;
    const char* ref;
    const std::vector<std::string>& params;
  } cases[] = {{"near", "near_params", kNearParams}, {"far", "far_seed2_params", kFarParams}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const fs::path dir = fresh_dir(std::string("model_reference_") + c.ref);
    const Completed run = run_cli(
        with({"run", c.variant, "--trials", "100", "--steps", "100000", "--trial-log", "trial_log.csv"}, c.params),
        dir);
    expect_matches_stored_run(run, dir, golden_dir() / "reference" / "model" / c.ref);
  }
}

struct Outputs {
  int status = -1;
  std::string report, log, rd12, err;
};

Outputs run_in(const std::string& name, const std::vector<std::string>& args, const std::string& file = "",
               const std::string& file_text = "") {
  const fs::path dir = fresh_dir(name);
  if (!file.empty()) write_file(dir / file, file_text);
  const Completed c = run_cli(with(args, {"--trial-log", "log.csv"}), dir);
  Outputs o{c.status, c.out, {}, {}, c.err};
  if (fs::exists(dir / "log.csv")) o.log = read_file(dir / "log.csv");
  if (fs::exists(dir / "rd12_001.out")) o.rd12 = read_file(dir / "rd12_001.out");
  return o;
}

void expect_same(const Outputs& a, const Outputs& b) {
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.report, b.report);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.rd12, b.rd12);
}

std::string show(const std::string& variant) {
  const Completed c = run_cli({"model", "show", variant}, fresh_dir("show_" + variant));
  EXPECT_EQ(c.status, 0) << c.err;
  return c.out;
}

// The three ways to a model: the variant's own run file, a file with a
// value, --set of that value, and the option of the key, in the order
// given, the last winning.
TEST(ModelRuns, FileSetAndOptionsGiveTheSameRun) {
  const std::vector<std::string> size = {"--trials", "30", "--steps", "6000"};
  for (const std::string v : {"far", "mid", "near"}) {
    SCOPED_TRACE(v);
    expect_same(run_in("plain_" + v, with({"run", v}, size)),
                run_in("file_" + v, with({"run", "--model", "m.toml"}, size), "m.toml", show(v)));
  }
  const std::string near_file = show("near");
  const std::string changed = "base = \"near\"\n[target]\nradius_nm = 2.0\n[start]\nsite_offset_nm = 3.5\n";
  const Outputs by_file = run_in("by_file", with({"run", "--model", "m.toml"}, size), "m.toml", changed);
  const Outputs by_set = run_in(
      "by_set", with({"run", "near", "--set", "target.radius_nm=2.0", "--set", "start.site_offset_nm=3.5"}, size));
  expect_same(by_file, by_set);
  EXPECT_NE(by_set.log, run_in("near_base", with({"run", "near"}, size)).log);  // the keys did change the run
  // The option and --set of the same key: the last one given wins, over the file.
  expect_same(by_set, run_in("last_wins", with({"run", "--model", "m.toml", "--set", "target.radius_nm=2.0",
                                               "--set", "start.site_offset_nm=1", "--site-offset", "3.5"},
                                              size),
                             "m.toml", near_file));
  expect_same(by_set, run_in("set_after_option", with({"run", "near", "--site-offset", "1", "--set",
                                                       "start.site_offset_nm=3.5", "--set", "target.radius_nm=2"},
                                                      size)));
}

// The summary holds the whole model, and the run file made from it runs the
// same run again, seed and streams included.
TEST(ModelRuns, SummaryGivesTheRunFileThatReproducesTheRun) {
  const fs::path dir = fresh_dir("from_summary");
  const std::vector<std::string> run = {"run", "mid", "--trials", "25", "--steps", "4000", "--streams", "per-trial",
                                        "--seed", "11", "--set", "medium.permittivity=none",
                                        "--set", "reactions.electron_oh.radius_nm=0.9"};
  const Completed first = run_cli(with(run, {"--summary", "s.json", "--trial-log", "a.csv"}), dir);
  ASSERT_EQ(first.status, 0) << first.err;
  const nlohmann::json model = nlohmann::json::parse(read_file(dir / "s.json")).at("model");
  EXPECT_EQ(model.at("base"), "mid");
  EXPECT_EQ(model.at("reactions").at("electron_oh").at("radius_nm"), 0.9);
  EXPECT_EQ(model.at("medium").at("permittivity"), "none");
  EXPECT_EQ(model.at("run").at("seed"), 11);
  const Completed file = run_cli({"model", "show", "--from-summary", "s.json"}, dir);
  ASSERT_EQ(file.status, 0) << file.err;
  write_file(dir / "again.toml", file.out);
  const Completed again = run_cli({"run", "--model", "again.toml", "--trial-log", "b.csv"}, dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(read_file(dir / "b.csv"), read_file(dir / "a.csv"));
}

// Every kind of bad input: one line on standard error, status 2, nothing
// on standard output and no file written.
TEST(ModelRuns, BadModelsAreRefusedBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> args;
    std::string file_text;  // written to m.toml when not empty
    std::string message;
  } cases[] = {
      {{"run", "near", "--set", "target.radius=2"}, "",
       "radsim: --set: unknown key \"target.radius\" (nearest known key: target.radius_nm)"},
      {{"run", "near", "--set", "run.trials=many"}, "", "radsim: --set: run.trials: \"many\" is not a whole number"},
      {{"run", "near", "--set", "species.oh.diffusion_m2_per_s=-1e-9"}, "", "is negative"},
      {{"run", "near", "--set", "reactions.electron_oh.probability=2"}, "", "is outside 0..1"},
      {{"run", "near", "--set", "target.radius_nm=0"}, "", "is not positive"},
      {{"run", "near", "--set", "run.time_step_s=0"}, "", "is not positive"},
      {{"run", "near", "--set", "run.steps=10000001"}, "", "the capacity of the survival table"},
      {{"run", "near", "--set", "output.snapshot_times_ps=5,30,50,100,300,500,1000,3000,5000,10000.01"}, "",
       "10000.01 ps is not the time of a step"},
      {{"run", "near", "--set", "reactions.electron_h3o.release_margin_nm=-0.5"}, "",
       "would end an encounter inside the reaction radius"},
      {{"run", "near", "--set", "species.oh.charge=-1"}, "", "species.oh.charge and species.h3o.charge"},
      {{"run", "near", "--set", "run.trials"}, "", "radsim: --set: \"run.trials\" is not KEY=VALUE"},
      {{"run", "--model", "missing.toml"}, "", "radsim: missing.toml: cannot read the run file"},
      {{"run", "--model", "m.toml"}, "base = \"near\"\n[target\n", "radsim: m.toml:2:"},
      {{"run", "--model", "m.toml"}, "base = \"near\"\n[target]\nrate = 1\n",
       "radsim: m.toml:3: unknown key \"target.rate\""},
      {{"run", "far", "--model", "m.toml"}, "base = \"near\"\n", "m.toml is a run file of near, not of far"},
      {{"run", "--set", "target.radius_nm=2"}, "", "the variant is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path dir = fresh_dir("bad_model");
    if (!c.file_text.empty()) write_file(dir / "m.toml", c.file_text);
    const Completed r = run_cli(with(c.args, {"--trials", "2", "--steps", "10", "--summary", "s.json"}), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.file_text.empty() ? 0 : 1);
  }
}

constexpr int kSteps = 20000;

// The outcome fractions of a run. Without scavenging every trial that ran
// all its steps drew what such a trial draws in near, 3 for its set-up and
// 13 a step (cylinder 2, pair reactions 2, Brownian step 9), however the
// switches stand: a switch off changes no draw.
nlohmann::json outcomes_of(const std::string& name, const std::vector<std::string>& args,
                           bool scavenging = false) {
  const fs::path dir = fresh_dir(name);
  const Completed c = run_cli(with(args, {"--trials", "300", "--steps", std::to_string(kSteps), "--streams",
                                          "per-trial", "--summary", "s.json", "--distance-files", "no",
                                          "--trial-log", "log.csv"}),
                              dir);
  EXPECT_EQ(c.status, 0) << c.err;
  std::istringstream log(read_file(dir / "log.csv"));
  std::string row;
  std::getline(log, row);  // header
  int complete = 0;
  while (std::getline(log, row)) {
    int trial = 0, end_code = 0, end_step = 0, scavenged = 0;
    unsigned long long draws = 0;
    std::sscanf(row.c_str(), "%d,%d,%d,%llu,%d", &trial, &end_code, &end_step, &draws, &scavenged);
    if (end_step == kSteps && !scavenging) {
      ++complete;
      EXPECT_EQ(draws, 3ull + 13ull * (kSteps - 1)) << name << " trial " << trial;
    }
  }
  EXPECT_TRUE(scavenging || complete > 0) << name;
  return nlohmann::json::parse(read_file(dir / "s.json")).at("outcome_fractions");
}

// A switch with an obvious effect moves the outcome the way it must.
TEST(ModelRuns, SwitchesMoveTheOutcomesTheRightWay) {
  const nlohmann::json near = outcomes_of("effect_near", {"run", "near"});
  ASSERT_GT(near.at("pair_reaction").get<double>(), 0.05);
  ASSERT_GT(near.at("species2_in_target").get<double>() + near.at("species1_in_target").get<double>(), 0.0);
  EXPECT_EQ(near.at("species2_scavenged"), 0.0);

  // No pair reaction at all: neither in an encounter nor at the start.
  const nlohmann::json no_pairs =
      outcomes_of("effect_no_pairs", {"run", "near", "--set", "reactions.electron_oh.probability=0", "--set",
                                      "reactions.electron_h3o.probability=0", "--set", "start.contact_distance_nm=0"});
  EXPECT_EQ(no_pairs.at("pair_reaction"), 0.0);
  // No reaction in the target.
  const nlohmann::json no_target =
      outcomes_of("effect_no_target", {"run", "near", "--set", "target.rate_electron_per_s=0", "--set",
                                       "target.rate_oh_per_s=0", "--set", "target.slowing=1"});
  for (const char* k : {"species1_in_target", "species2_in_target", "both_in_target"}) EXPECT_EQ(no_target.at(k), 0.0);
  // Scavenging switched on in near removes OH.
  const nlohmann::json scavenged =
      outcomes_of("effect_scavenged", {"run", "near", "--set", "scavenging.rate_per_s=1e9"}, true);
  EXPECT_GT(scavenged.at("species2_scavenged").get<double>(), 0.1);
}

}  // namespace
}  // namespace radsim::test
