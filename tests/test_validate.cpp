// radsim validate as a user runs it: the quick suite passes and writes its
// table, record and pictures; a deliberately wrong reference fails; the
// numbers do not depend on the threads; a case that is none is a usage
// error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.hpp"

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
                                             "charged-pair", "stepping", "path-contact"}));
  const std::string md = read_file(dir / "v" / "validation.md");
  EXPECT_NE(md.find(c.out), std::string::npos) << "validation.md holds the printed table";
  EXPECT_NE(c.out.find("| charged-pair | W e-H3O+, ε(t), dt/16 |"), std::string::npos);
  EXPECT_EQ(c.out.find("FAIL"), std::string::npos);
}

TEST(Validate, AReferenceWithTwiceTheDiffusionFails) {
  const fs::path dir = fresh_dir("validate_wrong");
  for (const std::string name : {"free-diffusion", "neutral-pair"}) {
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

TEST(Validate, UsageErrors) {
  const fs::path dir = fresh_dir("validate_usage");
  const Completed unknown = run_cli({"validate", "--case", "free-difusion"}, dir);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no case 'free-difusion'"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("free-diffusion, scavenging"), std::string::npos) << unknown.err;
  EXPECT_EQ(run_cli({"validate", "--trials", "0"}, dir).status, 2);
  EXPECT_EQ(run_cli({"validate", "--reference-diffusion-factor", "-1"}, dir).status, 2);
  EXPECT_FALSE(fs::exists(dir / "validation"));
}

}  // namespace
}  // namespace radsim::test
