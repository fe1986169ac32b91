// Sweeps: the values of --vary (lists, ranges, logarithmic ranges); a point
// is the run made by hand with --set, file for file; a sweep stopped by a
// signal part way and resumed is the sweep done in one go, every file of
// it; bad keys and values are refused before anything runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "studies/sweep_plan.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

TEST(SweepVary, ListsRangesAndLogarithmicRanges) {
  const struct {
    const char* text;
    std::vector<std::string> values;  // empty: refused
    bool numeric, log;
  } cases[] = {
      {"start.site_offset_nm=1.2, 2,3", {"1.2", "2", "3"}, true, false},
      {"target.radius_nm=1:2:5", {"1", "1.25", "1.5", "1.75", "2"}, true, false},
      // The steps between the ends to 15 digits, the ends as written.
      {"start.site_offset_nm=1.2:8:5", {"1.2", "2.9", "4.6", "6.3", "8"}, true, false},
      {"scavenging.rate_per_s=1e8:1e10:3:log", {"1e8", "1000000000", "1e10"}, true, true},
      {"target.radius_nm=1:1000:4:log", {"1", "10", "100", "1000"}, true, true},
      {"scavenging.rate_per_s=none,1e9", {"none", "1e9"}, false, false},
      {"start.site_ofset_nm=1,2", {}, false, false},       // no such key
      {"target.radius_nm", {}, false, false},              // no values
      {"target.radius_nm=1:2", {}, false, false},          // no count
      {"target.radius_nm=1:2:1", {}, false, false},        // one value is no range
      {"target.radius_nm=0:2:3:log", {}, false, false},    // no logarithm of 0
      {"target.radius_nm=1,,2", {}, false, false},         // an empty value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SweepAxis a;
    const std::string e = parse_vary(c.text, a);
    if (c.values.empty()) {
      EXPECT_NE(e, "");
      continue;
    }
    ASSERT_EQ(e, "");
    EXPECT_EQ(a.values, c.values);
    EXPECT_EQ(a.numeric, c.numeric);
    EXPECT_EQ(a.log, c.log);
  }
}

const std::vector<std::string> kNear = {"near", "--trials", "40", "--steps", "3000", "--seed", "3"};

// A summary without what depends on how and when the run ran.
nlohmann::json results_of(const fs::path& summary) {
  nlohmann::json j = nlohmann::json::parse(read_file(summary));
  for (const char* k : {"wall_time_s", "cpu_time_s", "threads", "resumes"}) j.erase(k);
  return j;
}

TEST(Sweep, APointIsTheRunMadeByHandFileForFile) {
  const fs::path dir = fresh_dir("sweep_by_hand");
  const Completed sweep = run_cli(with(with({"sweep"}, kNear), {"--vary", "target.radius_nm=1,2.5", "--out", "s",
                                                                "--threads", "3", "--format", "none"}),
                                  dir);
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const std::vector<std::string> values = {"1", "2.5"};
  std::vector<std::string> reports;
  for (std::size_t k = 0; k < values.size(); ++k) {
    SCOPED_TRACE(values[k]);
    const fs::path point = dir / "s" / "points" / ("00" + std::to_string(k + 1));
    const fs::path hand = dir / ("hand_" + values[k]);
    const Completed run = run_cli(with(with({"run"}, kNear), {"--streams", "per-trial", "--set",
                                                              "target.radius_nm=" + values[k], "--summary",
                                                              "summary.json"}),
                                  hand);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(point / "report.txt"), run.out);
    for (const char* f : {"rd12_001.out", "rd13_001.out"}) EXPECT_EQ(read_file(point / f), read_file(hand / f)) << f;
    EXPECT_EQ(results_of(point / "summary.json"), results_of(hand / "summary.json"));
    reports.push_back(run.out);
  }
  EXPECT_NE(reports[0], reports[1]) << "the two points should differ";

  // sweep.csv: a header and a row per point, the fractions of its summary.
  const std::string csv = read_file(dir / "s" / "sweep.csv");
  const nlohmann::json p2 = results_of(dir / "s" / "points" / "002" / "summary.json");
  EXPECT_EQ(csv.substr(0, csv.find(',')), "target.radius_nm");
  const std::string row2 = csv.substr(csv.rfind("\n2.5,"));
  const std::string pair_reaction = p2.at("outcome_fractions").at("pair_reaction").dump();
  EXPECT_NE(row2.find(pair_reaction), std::string::npos) << row2;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
  const nlohmann::json j = nlohmann::json::parse(read_file(dir / "s" / "sweep.json"));
  EXPECT_EQ(j.at("points").at(1).at("outcome_intervals_95"), p2.at("outcome_intervals_95"));
}

// A chemistry's key swept: each point is the run of the chemistry with the
// key set by hand, and sweep.csv holds its counts.
TEST(Sweep, AChemistrysKeyIsSweptAsAModelKeyIs) {
  const fs::path dir = fresh_dir("sweep_chemistry");
  write_file(dir / "c.toml",
             "[run]\ntrials = 12\nend_time_s = 1e-9\n[output]\nreport_times_ps = [10, 1000]\n"
             "[chemistry.species.a]\ndiffusion_m2_per_s = 1e-9\n[chemistry.species.b]\ndiffusion_m2_per_s = 1e-9\n"
             "[[chemistry.reactions]]\nreactants = [\"a\", \"b\"]\nradius_nm = 0.5\nprobability = 1.0\n"
             "[[chemistry.start]]\nspecies = \"a\"\ncount = 4\nsphere_radius_nm = 2\n"
             "[[chemistry.start]]\nspecies = \"b\"\ncount = 4\nsphere_radius_nm = 2\n");
  const Completed sweep = run_cli({"sweep", "--model", "c.toml", "--vary", "chemistry.reactions[1].radius_nm=0.3,0.8",
                                   "--out", "s", "--format", "none"},
                                  dir);
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const Completed hand = run_cli({"run", "--model", "c.toml", "--set", "chemistry.reactions[1].radius_nm=0.8",
                                  "--summary", "hand.json"},
                                 dir);
  ASSERT_EQ(hand.status, 0) << hand.err;
  EXPECT_EQ(read_file(dir / "s" / "points" / "002" / "report.txt"), hand.out);
  const nlohmann::json p2 = nlohmann::json::parse(read_file(dir / "s" / "points" / "002" / "summary.json"));
  EXPECT_EQ(p2.at("species_counts"), nlohmann::json::parse(read_file(dir / "hand.json")).at("species_counts"));
  const std::string csv = read_file(dir / "s" / "sweep.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')).find("chemistry.reactions[1].radius_nm,trials_run,a_10ps_mean,"), 0u) << csv;
  const std::string row2 = csv.substr(csv.rfind("\n0.8,"));
  EXPECT_NE(row2.find("," + p2.at("species_counts").at("a").at("mean").at(1).dump() + ","), std::string::npos) << row2;
}

// Waits until ready() holds; whether it came to hold within 20 s.
template <class Ready>
bool wait_until(Ready ready) {
  for (int i = 0; i < 4000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Every regular file under dir, by its path below dir.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) v.push_back(fs::relative(e.path(), dir));
  }
  std::sort(v.begin(), v.end());
  return v;
}

bool have_matplotlib() { return run_program("/usr/bin/python3", {"-I", "-c", "import matplotlib"}, fresh_dir("mpl")).status == 0; }

TEST(Sweep, StoppedPartWayAndResumedIsTheSweepInOneGo) {
  // Two keys, four points, each ending at a precision: the stop comes
  // while point 002 runs, which then resumes from its checkpoint.
  const std::vector<std::string> sweep = with(
      with({"sweep"}, {"far", "--trials", "200", "--steps", "10000", "--seed", "2"}),
      {"--vary", "start.site_offset_nm=4,6", "--vary", "target.radius_nm=1,2", "--until-standard-error", "0.04",
       "--check-every", "20", "--out", "s", "--format", have_matplotlib() ? "png" : "none"});
  const fs::path whole = fresh_dir("sweep_whole");
  const Completed one_go = run_cli(with(sweep, {"--threads", "3"}), whole);
  ASSERT_EQ(one_go.status, 0) << one_go.err;

  const fs::path dir = fresh_dir("sweep_stopped");
  Child run(RADSIM_CLI, with(sweep, {"--threads", "2", "--checkpoint-every", "0"}), dir);
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "s" / "points" / "002" / "point.ck"); }));
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  ASSERT_EQ(run.wait_at_most(std::chrono::seconds(20)), 128 + SIGTERM) << run.err();
  EXPECT_NE(run.err().find("radsim sweep --resume s goes on from there"), std::string::npos) << run.err();
  EXPECT_TRUE(fs::exists(dir / "s" / "points" / "001" / "report.txt"));
  EXPECT_FALSE(fs::exists(dir / "s" / "sweep.csv"));

  const Completed resumed = run_cli({"sweep", "--resume", "s", "--threads", "4"}, dir);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const std::vector<fs::path> files = files_under(whole / "s");
  ASSERT_EQ(files_under(dir / "s"), files);
  for (const fs::path& f : files) {
    if (f.filename() == "summary.json") {
      EXPECT_EQ(results_of(dir / "s" / f), results_of(whole / "s" / f)) << f;
    } else {
      EXPECT_EQ(read_file(dir / "s" / f), read_file(whole / "s" / f)) << f;
    }
  }
  EXPECT_EQ(nlohmann::json::parse(read_file(dir / "s" / "points" / "002" / "summary.json")).at("resumes"), 1);
  // Every point stopped at its precision, before its 200 trials.
  const nlohmann::json plan = nlohmann::json::parse(read_file(whole / "s" / "sweep.json"));
  for (const auto& p : plan.at("points")) {
    EXPECT_LT(p.at("trials_run").get<int>(), 200);
    EXPECT_EQ(p.at("until_standard_error").at("reached"), true);
  }
}

TEST(Sweep, RefusesBadKeysAndValuesBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> more;
    const char* message;
  } cases[] = {
      {{"--vary", "target.radius=1,2"}, "unknown key \"target.radius\" (nearest known key: target.radius_nm)"},
      {{"--vary", "target.radius_nm=1,-2"}, "target.radius_nm=-2: target.radius_nm: -2 is not positive"},
      {{"--vary", "run.streams=single,per-trial"}, "run.streams cannot vary"},
      {{"--vary", "target.radius_nm=1,2", "--streams", "single"}, "--streams single: a sweep runs every point"},
      {{"--vary", "start.site_offset_nm=1,2", "--site-offset", "3"}, "--site-offset sets it too"},
      {{"--vary", "target.radius_nm=1,2", "--vary", "target.radius_nm=3"}, "target.radius_nm is varied twice"},
      {{}, "--vary KEY=VALUES is missing"},
  };
  for (const auto& c : cases) {
    const fs::path dir = fresh_dir("sweep_refused");
    const Completed r = run_cli(with(with({"sweep", "near", "--out", "s"}, c.more), {}), dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "s")) << c.message;
  }
  // A resumed sweep is the one begun: no option that would change it.
  const fs::path dir = fresh_dir("sweep_resume_refused");
  const Completed r = run_cli({"sweep", "--resume", "s", "--trials", "5"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--trials cannot be given with it"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace radsim::test
