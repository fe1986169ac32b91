// Whole runs compared byte for byte with the stored output of an
// independent implementation: the survival report, the trial log and the
// two distance files. Each run once with the Gaussian deviates evaluated
// as drawn (what a run of this size does by itself) and once read from the
// table of all of them.
#include <gtest/gtest.h>

#include <tuple>

#include "support.hpp"

namespace radsim::test {
namespace {

class ReferenceRun : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(ReferenceRun, MatchesIndependentImplementation) {
  const auto& [variant, table] = GetParam();
  const auto dir = fresh_dir("reference_" + variant + "_" + table);
  const auto ref = golden_dir() / "reference" / variant;
  const Completed run = run_cli({"run", variant, "--trials", "200", "--steps", "100000", "--trial-log",
                                 "trial_log.csv", "--gaussian-table", table},
                                dir);
  expect_matches_stored_run(run, dir, ref);
}

INSTANTIATE_TEST_SUITE_P(Variants, ReferenceRun,
                         ::testing::Combine(::testing::Values("near", "far", "mid"),
                                            ::testing::Values("auto", "yes")),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_table_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace radsim::test
