// The physics options on top of a variant: the values that make the three
// variants differ, set from the command line, give byte for byte the run of
// the variant they imitate; each option changes the value it names and no
// other; meaningless values are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

// Added to every run of run_variant, so that options, target and base runs have the same size;
// otherwise their bytes could not be compared.
const std::vector<std::string> kSize = {"--trials", "40", "--steps", "6000"};

// The two distance strings stay empty when files is false.
struct Outputs {
  std::string report, log, rd12, rd13;
  bool files = false;
};

// args starts with the variant, since "run" is put directly in front of it. It is taken by value,
// so the caller's list is not changed.
Outputs run_variant(const std::string& dir_name, std::vector<std::string> args) {
  const fs::path dir = fresh_dir(dir_name);
  args.insert(args.begin(), "run");
  args.insert(args.end(), kSize.begin(), kSize.end());
  args.insert(args.end(), {"--trial-log", "log.csv"});
  const Completed c = run_cli(args, dir);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  Outputs o{c.out, read_file(dir / "log.csv"), {}, {}, fs::exists(dir / "rd12_001.out")};
  // The two distance files come together or not at all, which lets one flag stand for both.
  EXPECT_EQ(o.files, fs::exists(dir / "rd13_001.out"));
  if (o.files) {
    o.rd12 = read_file(dir / "rd12_001.out");
    o.rd13 = read_file(dir / "rd13_001.out");
  }
  return o;
}

// The first entry of options must be the bare variant: the test runs it alone to get the base run.
struct Imitation {
  const char* name;
  std::vector<std::string> options;  // a variant with options
  std::vector<std::string> target;   // the run they must reproduce
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const Imitation& c, std::ostream* os) { *os << c.name; }

class PhysicsImitation : public ::testing::TestWithParam<Imitation> {};

TEST_P(PhysicsImitation, ReproducesTheTargetRunByteForByte) {
  const Imitation& c = GetParam();
  const Outputs got = run_variant(std::string(c.name) + "_options", c.options);
  const Outputs want = run_variant(std::string(c.name) + "_target", c.target);
  EXPECT_EQ(got.report, want.report);
  EXPECT_EQ(got.log, want.log);  // the draw counts show the scavenging step is the same
  // Two runs without distance files have equal empty strings below, so this check is what catches
  // files written by only one of them.
  EXPECT_EQ(got.files, want.files);
  EXPECT_EQ(got.rd12, want.rd12);
  EXPECT_EQ(got.rd13, want.rd13);
  // Without its options the base variant gives another run, so the options did the work.
  const Outputs base = run_variant(std::string(c.name) + "_base", {c.options[0]});
  // The log is compared because it records each trial; an ignored option would leave it equal to
  // the base variant's.
  EXPECT_NE(base.log, want.log);
}

// Two of the cases turn far into mid with the same numbers spelt differently, "4" and "1e9"
// against "4.0" and "1000000000", so the spelling must not matter either.
INSTANTIATE_TEST_SUITE_P(
    Variants, PhysicsImitation,
    ::testing::Values(
        Imitation{"near_as_far",
                  {"near", "--site-offset", "6.0", "--scavenging-rate", "3e8", "--distance-files", "yes"},
                  {"far"}},
        Imitation{"far_as_mid",
                  {"far", "--site-offset", "4", "--scavenging-rate", "1e9", "--distance-files", "no"},
                  {"mid"}},
        Imitation{"mid_as_near",
                  {"mid", "--site-offset", "1.2", "--scavenging-rate", "none", "--distance-files", "yes"},
                  {"near"}},
        // The distance files of mid, which it accumulates but does not write.
        Imitation{"far_as_mid_with_files",
                  {"far", "--site-offset", "4.0", "--scavenging-rate", "1000000000"},
                  {"mid", "--distance-files", "yes"}}),
    [](const auto& info) { return std::string(info.param.name); });

nlohmann::json parameters_of(const std::string& dir_name, std::vector<std::string> args) {
  const fs::path dir = fresh_dir(dir_name);
  args.insert(args.begin(), "run");
  args.insert(args.end(), {"--trials", "3", "--steps", "50", "--summary", "s.json"});
  const Completed c = run_cli(args, dir);
  EXPECT_EQ(c.status, 0) << c.err;
  const nlohmann::json j = nlohmann::json::parse(read_file(dir / "s.json"));
  // After the insertion above, args[1] is the variant the caller passed first.
  EXPECT_EQ(j.at("variant"), args[1]);
  return j.at("parameters");
}

TEST(PhysicsOptions, EachChangesExactlyTheValueItNames) {
  // expected is a JSON value because the parameters are of different kinds: numbers, booleans, and
  // null for a rate of "none", which is distinct from a rate of 0.
  struct Case {
    std::string variant, option, value, key;
    nlohmann::json expected;
  };
  const std::vector<Case> cases = {
      {"near", "--site-offset", "6.0", "site_offset_nm", 6.0},
      {"far", "--site-offset", "0", "site_offset_nm", 0.0},
      {"near", "--scavenging-rate", "3e8", "scavenging_rate_per_s", 3e8},
      {"far", "--scavenging-rate", "none", "scavenging_rate_per_s", nullptr},
      {"mid", "--scavenging-rate", "0", "scavenging_rate_per_s", 0.0},
      {"mid", "--distance-files", "yes", "distance_files", true},
      {"near", "--distance-files", "no", "distance_files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant + " " + c.option + " " + c.value);
    const nlohmann::json base = parameters_of("exact_base_" + c.variant, {c.variant});
    const nlohmann::json changed = parameters_of("exact_changed", {c.variant, c.option, c.value});
    // The base must not already have the expected value, or the case would pass with the option
    // ignored.
    ASSERT_NE(base.at(c.key), c.expected);
    EXPECT_EQ(changed.at(c.key), c.expected);
    nlohmann::json rest = changed;
    // With the one named value put back, the whole object must equal the base, so a change to some
    // other parameter shows up here. For near with an offset of 6.0, only site_offset_nm is
    // restored.
    rest[c.key] = base.at(c.key);
    EXPECT_EQ(rest, base);
  }
}

TEST(PhysicsOptions, DistanceFileSwitchLeavesTheReportAlone) {
  const Outputs near = run_variant("switch_near", {"near"});
  const Outputs near_no = run_variant("switch_near_no", {"near", "--distance-files", "no"});
  EXPECT_TRUE(near.files);
  EXPECT_FALSE(near_no.files);
  EXPECT_EQ(near_no.report, near.report);
  EXPECT_EQ(near_no.log, near.log);
}

TEST(PhysicsOptions, MeaninglessValuesAreRefusedWithOneLine) {
  // Among these are a number too large for a double (1e999), a trailing unit, an empty value and
  // words in the wrong case.
  const std::vector<std::vector<std::string>> cases = {
      {"--site-offset", "-1"},        {"--site-offset", "-0.5e-3"}, {"--site-offset", "abc"},
      {"--site-offset", "inf"},       {"--site-offset", "1e999"},   {"--site-offset", "6nm"},
      {"--scavenging-rate", "-3e8"},  {"--scavenging-rate", "nan"}, {"--scavenging-rate", ""},
      {"--scavenging-rate", "None"},  {"--distance-files", "maybe"}, {"--distance-files", "1"},
      {"--gaussian-table", "maybe"},  {"--gaussian-table", "YES"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " '" + args[1] + "'");
    const fs::path dir = fresh_dir("refused");
    std::vector<std::string> full = {"run", "near", "--trials", "2", "--steps", "10"};
    full.insert(full.end(), args.begin(), args.end());
    const Completed c = run_cli(full, dir);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.out, "");
    // The option's name must start at position 8, directly after the prefix "radsim: ", so the
    // message opens with the option at fault.
    EXPECT_EQ(c.err.find(args[0]), std::string("radsim: ").size()) << c.err;
    // The first newline is also the last character, which makes the message exactly one line.
    EXPECT_EQ(c.err.find('\n'), c.err.size() - 1) << c.err;
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

}  // namespace
}  // namespace radsim::test
