// Whole runs of other modes and sizes than the reference runs, compared byte
// for byte with runs of the straightforward engine stored before the engine
// was made faster (tests/golden/engine/cases.txt): initial-distance modes 1
// and 3, report strides, three trials, a run that ends at the first snapshot
// step, a run of one step and a run without trials.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.hpp"

namespace radsim::test {
namespace {

struct GoldenCase {
  std::string name;
  std::vector<std::string> args;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<GoldenCase> load_cases() {
  std::ifstream in(golden_dir() / "engine" / "cases.txt");
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    GoldenCase c;
    words >> c.name;
    for (std::string w; words >> w;) c.args.push_back(w);
    cases.push_back(c);
  }
  return cases;
}

class EngineGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(EngineGolden, MatchesStoredRun) {
  const GoldenCase& c = GetParam();
  const auto dir = fresh_dir("engine_" + c.name);
  const auto ref = golden_dir() / "engine" / c.name;
  std::vector<std::string> args{"run"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"--trial-log", "trial_log.csv"});
  const Completed run = run_cli(args, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_EQ(run.out, read_file(ref / "report.txt"));
  EXPECT_EQ(read_file(dir / "trial_log.csv"), read_file(ref / "trial_log.csv"));
  const bool files = std::filesystem::exists(ref / "distance_files.sha256");
  EXPECT_EQ(std::filesystem::exists(dir / "rd12_001.out"), files);
  if (files) {
    std::istringstream sums(read_file(ref / "distance_files.sha256"));
    std::string sum, name;
    int n = 0;
    while (sums >> sum >> name) {
      EXPECT_EQ(sha256_of(dir / name), sum) << name;
      ++n;
    }
    EXPECT_EQ(n, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineGolden, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(EngineGoldenCases, AreAllPresent) { EXPECT_EQ(load_cases().size(), 8u); }

}  // namespace
}  // namespace radsim::test
