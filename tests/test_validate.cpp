// radsim validate as a user runs it: the quick suite passes and writes its
// table, record and pictures; a deliberately wrong reference fails; the
// numbers do not depend on the threads; every trial count gives the table
// or a refusal of too few; a case that is none is a usage error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/validate_command.hpp"
#include "cli/validate_runs.hpp"
#include "support.hpp"
#include "validation/cases.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

bool matplotlib_available() {
  if (!fs::exists("/usr/bin/python3")) return false;
  return run_program("/usr/bin/python3", {"-I", "-c", "import matplotlib"}, fresh_dir("validate_mpl")).status == 0;
}

// The quick suite is meant for two cores, and runs on two here; a build that
// runs it much slower (the sanitizers' instrumented one, where it is the
// longest test of the suite) may give it more with RADSIM_TEST_VALIDATE_THREADS.
// The numbers do not depend on it (TheNumbersAreThoseOfOneThread).
std::string validate_threads() {
  const char* t = std::getenv("RADSIM_TEST_VALIDATE_THREADS");
  return t != nullptr && *t != '\0' ? std::string(t) : std::string("2");
}

TEST(Validate, QuickSuitePassesAndWritesTableRecordAndPictures) {
  if (!matplotlib_available()) GTEST_SKIP() << "/usr/bin/python3 cannot import matplotlib (python3-matplotlib)";
  const fs::path dir = fresh_dir("validate_quick");
  const Completed c = run_cli({"validate", "--quick", "--threads", validate_threads(), "--out", "v", "--no-progress"}, dir);
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  const nlohmann::json j = nlohmann::json::parse(read_file(dir / "v" / "validation.json"));
  EXPECT_TRUE(j["pass"].get<bool>());
  std::vector<std::string> names;
  for (const auto& k : j["cases"]) {
    names.push_back(k["name"]);
    EXPECT_TRUE(k["pass"].get<bool>()) << k.dump(1);
    EXPECT_GE(k["rows"].size(), 10u) << k["name"];
    // Every row the printed table has, with its verdict.
    for (const auto& r : k["rows"]) {
      if (r["check"] == "z") {
        EXPECT_LE(std::abs(r["z"].get<double>()), 4.0);
      }
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "v" / (k["name"].get<std::string>() + ".png"))) << k["name"];
  }
  EXPECT_EQ(names, (std::vector<std::string>{"free-diffusion", "scavenging", "target-decay", "neutral-pair",
                                             "charged-pair", "stepping", "path-contact", "target-problem",
                                             "pair-one-species", "partially-diffusion-controlled", "products",
                                             "three-particle", "steps", "irt", "water"}));
  const std::string md = read_file(dir / "v" / "validation.md");
  EXPECT_NE(md.find(c.out), std::string::npos) << "validation.md holds the printed table";
  // CI prints the table of this run in its log instead of running the suite again.
  if (const char* copy = std::getenv("RADSIM_QUICK_VALIDATION_COPY"); copy != nullptr && *copy != '\0') {
    fs::copy_file(dir / "v" / "validation.md", copy, fs::copy_options::overwrite_existing);
  }
  EXPECT_NE(c.out.find("| charged-pair | W e-H3O+, ε(t), dt/16 |"), std::string::npos);
  EXPECT_EQ(c.out.find("FAIL"), std::string::npos);
}

TEST(Validate, AReferenceWithTwiceTheDiffusionFails) {
  const fs::path dir = fresh_dir("validate_wrong");
  for (const std::string name : {"free-diffusion", "neutral-pair", "target-problem", "pair-one-species", "irt"}) {
    const Completed c = run_cli({"validate", "--quick", "--case", name, "--threads", validate_threads(), "--out", "v",
                                 "--no-progress", "--reference-diffusion-factor", "2", "--format", "svg"},
                                dir);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find(name + " FAILS"), std::string::npos) << c.err;
    EXPECT_NE(c.out.find("FAIL"), std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(read_file(dir / "v" / "validation.json"));
    EXPECT_FALSE(j["pass"].get<bool>());
  }
}

// The cases that compare two runs of the many-particle engine fail when
// the runs are not of one law: products with the first reaction's radius
// a third larger in its growing-step run.
TEST(Validate, TwoRunsOfTwoLawsFail) {
  cli::ValidateOptions o;
  o.threads = 2;
  validation::CaseContext ctx;
  ctx.quick = true;
  const cli::ChemistryRunner runner = cli::local_chemistry_runner(o, "radsim");
  ctx.run_chemistry = [&](const std::string& case_name, const validation::ChemistryRun& r) {
    validation::ChemistryRun changed = r;
    if (r.label == "growing steps") changed.chemistry.reactions[0].radius *= 4.0 / 3.0;
    return runner(case_name, changed);
  };
  const validation::CaseResult c = validation::run_case("products", ctx);
  EXPECT_FALSE(c.pass);
  EXPECT_NE(c.failure.find("count of"), std::string::npos) << c.failure;
}

TEST(Validate, TheNumbersAreThoseOfOneThread) {
  const fs::path dir = fresh_dir("validate_threads");
  std::vector<std::string> tables;
  for (const std::string threads : {"1", "3"}) {
    const Completed c = run_cli({"validate", "--case", "neutral-pair", "--case", "target-decay", "--trials", "1500",
                                 "--threads", threads, "--out", "v" + threads, "--no-progress", "--format", "svg"},
                                dir);
    ASSERT_LE(c.status, 1) << c.err;
    tables.push_back(c.out);
  }
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_NE(tables[0].find("| target-decay |"), std::string::npos);
}

// Whether the row's verdict is its test's: |z| within 4 standard errors, a
// chi-square p of 0.001 at least, and no verdict for a row not judged.
void expect_row_judged_by_its_test(const validation::Row& r, const std::string& where) {
  if (r.check == validation::Check::z) {
    EXPECT_EQ(r.pass, std::abs(r.z) <= validation::kMaxZ) << where << " " << r.quantity;
  } else if (r.judged()) {
    EXPECT_EQ(r.pass, r.p_value >= validation::kMinChiSquareP) << where << " " << r.quantity;
  } else {
    EXPECT_TRUE(r.pass) << where << " " << r.quantity;
  }
}

// Every trial count from 1 to 64 on the cases whose runs lose a species in
// every trial (every OH of far scavenged): below the least count a refusal
// that says how many it needs, from it on the table, the case failing only
// where a judged row fails. Run through the command's own runner (case
// settings, per-trial run, the counts of its trials), cheaply: the quick
// cases, far's OH scavenged in its first steps (1e12 per second) and the
// trials of the stepping case cut to 2000 steps. 1 - N (1/N) by repeated subtraction is below 0
// for 29 of these N (9, 11, 12, ...), where the accumulators leave their
// counts: a run of them used to stop the validation.
TEST(Validate, EveryTrialCountGivesItsTableOrARefusal) {
  int negative = 0;
  for (int64_t n = 1; n <= 64; ++n) {
    double f = 1.0;
    for (int64_t k = 0; k < n; ++k) f -= 1.0 / static_cast<double>(n);
    negative += f < 0.0 && n >= validation::kLeastTrials;
  }
  ASSERT_GE(negative, 25);  // the runs below meet the hand-over that used to throw
  cli::ValidateOptions o;
  o.threads = 2;
  o.quick = true;
  const cli::CaseRunner runner = cli::local_runner(o, "radsim");
  for (const std::string name : {"stepping", "path-contact"}) {
    o.cases = {name};
    for (int64_t n = 1; n <= 64; ++n) {
      SCOPED_TRACE(name + ", " + std::to_string(n) + " trials");
      o.trials = n;
      const std::string problem = cli::validate_problem(o);
      if (n < validation::kLeastTrials) {
        EXPECT_NE(problem.find("the cases need 10 trials a run at least"), std::string::npos) << problem;
        continue;
      }
      ASSERT_EQ(problem, "");
      validation::CaseContext ctx;
      ctx.quick = true;
      ctx.trials = n;
      int far_runs = 0;
      ctx.run = [&](const std::string& case_name, const validation::CaseRun& r) {
        validation::CaseRun cut = r;
        if (r.base == "far") cut.settings.push_back({"scavenging.rate_per_s", "1e12"});
        // The stepping case's trials shortened; path-contact's quick runs
        // are short already, and its dt and 4 dt runs must keep their ratio
        // of steps (its rows compare them at the same times).
        if (case_name == "stepping") cut.settings.push_back({"run.steps", "2000"});
        validation::RunOutcome out = runner(case_name, cut);
        if (r.base == "far") {
          ++far_runs;
          EXPECT_EQ(out.counts.removed[2][static_cast<std::size_t>(out.counts.nstep)], n) << "every OH scavenged";
        }
        return out;
      };
      const validation::CaseResult c = validation::run_case(name, ctx);
      ASSERT_GT(far_runs, 0);
      ASSERT_GE(c.rows.size(), 10u);
      bool every_judged_row_passes = true;
      for (const validation::Row& r : c.rows) {
        expect_row_judged_by_its_test(r, c.name);
        every_judged_row_passes = every_judged_row_passes && r.pass;
      }
      EXPECT_EQ(c.pass, every_judged_row_passes) << c.failure;
    }
  }
}

// The command at a count whose runs lose every OH of far (100 ns at 3e8
// per second): the table, its record, and exit status 0 or 1 as the
// record's verdict says.
TEST(Validate, ACountThatLosesEveryOHGivesTheTableAndItsVerdict) {
  const fs::path dir = fresh_dir("validate_all_scavenged");
  const Completed c = run_cli({"validate", "--case", "stepping", "--trials", "11", "--threads", validate_threads(),
                               "--out", "v", "--no-progress", "--format", "none"},
                              dir);
  ASSERT_LE(c.status, 1) << c.err;
  EXPECT_NE(c.out.find("| stepping | fraction species2_scavenged |"), std::string::npos) << c.out;
  const nlohmann::json j = nlohmann::json::parse(read_file(dir / "v" / "validation.json"));
  EXPECT_EQ(j["pass"].get<bool>(), c.status == 0);
  EXPECT_EQ(c.err.find("FAILS") != std::string::npos, c.status == 1) << c.err;
  for (const auto& k : j["cases"]) {
    for (const auto& r : k["rows"]) {
      if (r["check"] == "z") EXPECT_EQ(r["pass"].get<bool>(), std::abs(r["z"].get<double>()) <= 4.0) << r.dump();
    }
  }
  EXPECT_FALSE(fs::exists(dir / "v" / "stepping.png"));  // --format none: no pictures
}

TEST(Validate, UsageErrors) {
  const fs::path dir = fresh_dir("validate_usage");
  const Completed unknown = run_cli({"validate", "--case", "free-difusion"}, dir);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no case 'free-difusion'"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("free-diffusion, scavenging"), std::string::npos) << unknown.err;
  EXPECT_EQ(run_cli({"validate", "--trials", "0"}, dir).status, 2);
  const Completed few = run_cli({"validate", "--case", "stepping", "--trials", "9"}, dir);
  EXPECT_EQ(few.status, 2);
  EXPECT_NE(few.err.find("--trials 9: the cases need 10 trials a run at least"), std::string::npos) << few.err;
  EXPECT_EQ(run_cli({"validate", "--reference-diffusion-factor", "-1"}, dir).status, 2);
  EXPECT_FALSE(fs::exists(dir / "validation"));
}

}  // namespace
}  // namespace radsim::test
