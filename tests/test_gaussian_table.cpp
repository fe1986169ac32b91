// The table of Gaussian deviates: every uniform the generator can produce
// reads an entry of its own, and that entry is sample() of it, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "engines/run_config.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/gaussian_table.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {
namespace {

constexpr int32_t kLargestShuffled = 2147483562;

int test_threads() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())); }

double uniform_of(int32_t iy) { return static_cast<double>(ran2_output(iy)); }

// Walks every shuffled value 1..2147483562 in order, so the uniforms rise:
// a new uniform must take an entry above the last one (distinct uniforms,
// distinct entries) inside the table, and that entry must hold exactly
// sample() of it. Shared out over threads in ranges of shuffled values.
TEST(GaussianTable, EveryUniformReadsSampleOfItself) {
  const int threads = test_threads();
  const GaussianTable table(threads);
  std::atomic<int64_t> distinct{0}, bad_index{0}, bad_value{0};
  std::atomic<int32_t> first_bad{kLargestShuffled};
  auto check = [&](int k) {
    const int32_t from = static_cast<int32_t>(1 + int64_t{kLargestShuffled} * k / threads);
    const int32_t to = static_cast<int32_t>(1 + int64_t{kLargestShuffled} * (k + 1) / threads);
    double last_u = from > 1 ? uniform_of(from - 1) : -1.0;
    int64_t last_index = from > 1 ? static_cast<int64_t>(GaussianTable::index(last_u)) : -1;
    int64_t seen = 0, wrong_index = 0, wrong_value = 0;
    int32_t bad = kLargestShuffled;
    for (int32_t iy = from; iy < to; ++iy) {
      const double u = uniform_of(iy);
      if (u == last_u) continue;
      ++seen;
      const uint32_t i = GaussianTable::index(u);
      if (i >= GaussianTable::kEntries || i <= last_index) {
        ++wrong_index;
        bad = std::min(bad, iy);
      } else if (std::bit_cast<uint64_t>(table.entry(i)) != std::bit_cast<uint64_t>(sample(u))) {
        ++wrong_value;
        bad = std::min(bad, iy);
      }
      last_u = u;
      last_index = i;
    }
    distinct += seen;
    bad_index += wrong_index;
    bad_value += wrong_value;
    int32_t cur = first_bad.load();
    while (bad < cur && !first_bad.compare_exchange_weak(cur, bad)) {
    }
  };
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k) workers.emplace_back(check, k);
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(bad_index.load(), 0) << "first at shuffled value " << first_bad.load();
  EXPECT_EQ(bad_value.load(), 0) << "first at shuffled value " << first_bad.load();
  // Every integer below 2^24 is a float, then one in 2, 4, ..., 128 of the
  // seven binades up to 2^31 (the last value capped at the ceiling).
  EXPECT_GT(distinct.load(), 75'000'000);
  EXPECT_LE(distinct.load(), int64_t{GaussianTable::kEntries});
}

// The entries at the ends of both ranges, and the deviates a step reads
// there: the smallest and largest uniform, both sides of 2^-8.
TEST(GaussianTable, EndsOfBothRanges) {
  const GaussianTable table(test_threads());
  const double smallest = uniform_of(1), largest = uniform_of(kLargestShuffled);
  EXPECT_EQ(GaussianTable::index(smallest), 1u);
  EXPECT_EQ(GaussianTable::index(largest), GaussianTable::kEntries - 2);  // the ceiling, 1 - 2^-23
  EXPECT_EQ(GaussianTable::index(0x1p-8), GaussianTable::kLowEntries);
  EXPECT_EQ(GaussianTable::index(std::nextafter(0x1p-8f, 0.0f)), GaussianTable::kLowEntries - 1);
  for (const double u : {smallest, largest, 0x1p-8, 0.5, uniform_of((1 << 23) - 1), uniform_of(1 << 23)}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(table(u)), std::bit_cast<uint64_t>(sample(u))) << u;
  }
  EXPECT_TRUE(std::isnan(table.entry(0)));  // no uniform is below 2^-31
}

// Shares formed apart, in any order and by callers that know nothing of
// each other (as processes over one segment do), make the table formed in
// one go, entry for entry, the NaN of unreached entries included, over
// memory that held something else; a table over that memory reads it.
TEST(GaussianTable, SharesFormedApartMakeTheSameTable) {
  const GaussianTable whole(test_threads());
  std::vector<double> memory(GaussianTable::kEntries, -1.0);
  constexpr int parts = 7;
  GaussianTable::form_shares(memory.data(), 5, 2, parts);  // shares 5 and 6
  GaussianTable::form_shares(memory.data(), 0, 1, parts);
  GaussianTable::form_shares(memory.data(), 2, 3, parts);  // 2, 3 and 4
  GaussianTable::form_shares(memory.data(), 1, 1, parts);
  int64_t differ = 0;
  for (uint32_t i = 0; i < GaussianTable::kEntries; ++i) {
    differ += std::bit_cast<uint64_t>(memory[i]) != std::bit_cast<uint64_t>(whole.entry(i));
  }
  EXPECT_EQ(differ, 0);
  const GaussianTable over(GaussianTable::FormedElsewhere{}, memory.data());
  for (const double u : {uniform_of(1), 0x1p-8, 0.5, uniform_of(kLargestShuffled)}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(over(u)), std::bit_cast<uint64_t>(whole(u))) << u;
  }
}

// The table is formed only for runs long enough to repay it: the programs'
// own sizes, not the small runs of tests, nor runs without steps.
TEST(GaussianTable, FormedWhenTheRunIsLongEnough) {
  struct Case {
    int64_t ntrial;
    int32_t nstep;
    bool pays;
  };
  for (const Case& c : {Case{500000, 1000000, true}, Case{1000, 1000000, true}, Case{200, 100000, false},
                        Case{100000, 1, false}, Case{0, 1000000, false}, Case{40, 1000000, true},
                        Case{30, 1000000, false}}) {
    EXPECT_EQ(gaussian_table_pays(c.ntrial, c.nstep), c.pays) << c.ntrial << " x " << c.nstep;
  }
  // By itself only for deviates evaluated with the library's log and exp:
  // the lanes evaluate one faster than the table is read.
  RunConfig cfg = RunConfig::for_variant(kFar);
  EXPECT_TRUE(uses_gaussian_table(cfg, false));
  EXPECT_FALSE(uses_gaussian_table(cfg, true));
  cfg.gaussian_table = GaussianTableUse::never;
  EXPECT_FALSE(uses_gaussian_table(cfg, false));
  cfg.model.run.trials = 1;
  cfg.gaussian_table = GaussianTableUse::always;
  EXPECT_TRUE(uses_gaussian_table(cfg, false));
  EXPECT_TRUE(uses_gaussian_table(cfg, true));
}

}  // namespace
}  // namespace radsim
