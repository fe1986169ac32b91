// What a run of the engines leaves, for tests that compare two runs bit for
// bit: the accumulators, the single stream's generator at the end, and one
// line a trial callback in call order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

struct EngineOutcome {
  Accumulators acc;
  Ran2 g;
  std::vector<std::string> calls;  // trial, end code, end step, draws of each trial added
};

inline std::string trial_call(int32_t trial, const TrialState& tr, uint64_t draws) {
  return std::to_string(trial) + " " + std::to_string(tr.iend) + " " + std::to_string(tr.record.end_step) + " " +
         std::to_string(draws);
}

inline void expect_same_bits(const EngineOutcome& want, const EngineOutcome& got, const std::string& what) {
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  EXPECT_TRUE(same(want.acc.surv, got.acc.surv)) << what;
  EXPECT_TRUE(same(want.acc.rdist, got.acc.rdist)) << what;
  EXPECT_EQ(std::memcmp(want.acc.fate.data(), got.acc.fate.data(), sizeof want.acc.fate), 0) << what;
  EXPECT_TRUE(want.g == got.g) << what;
  EXPECT_EQ(want.calls, got.calls) << what;
}

}  // namespace radsim
