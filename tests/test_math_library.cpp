// The check of the math library at the start of every run: with the build of
// log and exp that a processor without fused multiply-add gets (selected
// here by GLIBC_TUNABLES), radsim and the three programs say once on
// standard error that the run will not match the reference results, the
// summary records it, and the run goes on; with the reference machine's
// build nothing is said.
#include <gtest/gtest.h>

#include <gnu/libc-version.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "run_records/math_library.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

const std::string kWithoutFma = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4";
const std::string kNotice = std::string(kMathLibraryNotice) + "\n";

// Whether the dynamic loader, started with env, lets programs use FMA, as
// its diagnostics say (the bit of FMA in the first word of CPUID leaf 1's
// ECX among the usable features). Empty when it does not say.
std::optional<bool> loader_uses_fma(const std::vector<std::string>& env) {
  const char* loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) return std::nullopt;
  const Completed c = run_program(loader, {"--list-diagnostics"}, fresh_dir("loader_diagnostics"), env);
  const std::string key = "x86.cpu_features.features[0x0].active[0x2]=";
  const std::size_t at = c.out.find(key);
  if (c.status != 0 || at == std::string::npos) return std::nullopt;
  const unsigned long ecx = std::strtoul(c.out.c_str() + at + key.size(), nullptr, 16);
  return (ecx & (1ul << 12)) != 0;
}

// Empty when the tunable selects the build without FMA here, else why not.
std::string why_the_tunable_does_not_apply() {
  const std::optional<bool> plain = loader_uses_fma({}), tuned = loader_uses_fma({kWithoutFma});
  if (!plain || !tuned) return "the dynamic loader does not list the processor features it uses";
  if (!*plain) return "programs here already run without FMA (none on this processor, or GLIBC_TUNABLES set)";
  if (*tuned) return "this glibc does not honour glibc.cpu.hwcaps=-FMA";
  return {};
}

std::size_t lines_of(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// The stored reference run of near, with a summary; whether the run
// reproduced it byte for byte (report and trial log).
struct ReferenceAttempt {
  Completed run;
  bool reproduced = false;
  nlohmann::json math;  // the summary's math_library record
};
ReferenceAttempt run_reference_near(const fs::path& dir, const std::vector<std::string>& env) {
  const fs::path ref = golden_dir() / "reference" / "near";
  ReferenceAttempt a;
  a.run = run_program(RADSIM_CLI,
                      {"run", "near", "--trials", "200", "--steps", "100000", "--trial-log", "trial_log.csv",
                       "--summary", "s.json"},
                      dir, env);
  a.reproduced = a.run.out == read_file(ref / "report.txt") &&
                 read_file(dir / "trial_log.csv") == read_file(ref / "trial_log.csv");
  a.math = nlohmann::json::parse(read_file(dir / "s.json")).at("math_library");
  return a;
}

std::string check_math(const std::vector<std::string>& env) {
  const Completed c = run_program(RADSIM_CLI, {"check-math"}, fresh_dir("check_math"), env);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(lines_of(c.out), 1u) << c.out;
  return c.out;
}

// The verdict is that of the run itself: the stored reference run is
// reproduced exactly when the check says the library matches.
TEST(MathLibraryCheck, VerdictOfTheMachineAgreesWithTheReferenceRun) {
  const ReferenceAttempt a = run_reference_near(fresh_dir("math_reference"), {});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(a.run.err, "");  // on a machine that differs, the notice is all it says
  EXPECT_EQ(a.math.at("matches_reference"), a.reproduced);
  EXPECT_EQ(a.math.at("matches_reference"), math_library_matches_reference());
  EXPECT_EQ(a.math.at("glibc"), gnu_get_libc_version());
  const std::string verdict = check_math({});
  EXPECT_NE(verdict.find(a.reproduced ? "rounds log/exp as the one the reference results were made with"
                                      : "rounds some log/exp results differently"),
            std::string::npos)
      << verdict;
}

TEST(MathLibraryCheck, BuildWithoutFmaIsNamedOnceAndTheRunGoesOn) {
  if (const std::string why = why_the_tunable_does_not_apply(); !why.empty()) GTEST_SKIP() << why;
  const ReferenceAttempt a = run_reference_near(fresh_dir("math_without_fma"), {kWithoutFma});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(a.run.err, kNotice);
  EXPECT_FALSE(a.reproduced);
  EXPECT_EQ(lines_of(a.run.out), 1u + 1000u + 1u);  // the whole report all the same
  EXPECT_EQ(a.math.at("matches_reference"), false);
  EXPECT_EQ(a.math.at("glibc"), gnu_get_libc_version());
  EXPECT_NE(check_math({kWithoutFma}).find("rounds some log/exp results differently"), std::string::npos);
}

// The programs run for hours: each is stopped once its start is seen.
TEST(MathLibraryCheck, TheThreeProgramsNameTheBuildToo) {
  if (const std::string why = why_the_tunable_does_not_apply(); !why.empty()) GTEST_SKIP() << why;
  for (const char* program : {"radsim_far", "radsim_mid", "radsim_near"}) {
    const fs::path dir = fresh_dir(std::string("math_") + program);
    ChildOptions opt;
    opt.extra_env = {kWithoutFma};
    Child run(built_program(program), {}, dir, opt);
    std::string err;
    for (int i = 0; i < 2000 && err.find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      err = run.err();
    }
    kill(run.pid(), SIGKILL);
    run.wait();
    EXPECT_EQ(err, kNotice) << program;
    EXPECT_EQ(run.out(), "") << program;  // nothing of the report before the last trial
  }
}

}  // namespace
}  // namespace radsim::test
