// The Gaussian deviates evaluated four lanes at a time against the scalar
// evaluation, bit for bit: generator outputs, the extreme uniforms, the
// uniforms around 1/2 where the tails meet, and batches of every length.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <vector>

#include "vesk_chem_main/gaussian.hpp"
#include "vesk_chem_main/ran2.hpp"

namespace radsim {
namespace {

constexpr double kSmallest = 4.656613428188905e-10;   // the generator's least output
constexpr double kLargest = 0.9999998807907104;       // its ceiling

void expect_lanes_match_scalar(const std::vector<double>& u) {
  if (!sample_batch_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<double> lanes(u.size()), scalar(u.size());
  gaussian_detail::sample_batch_avx2(u.data(), lanes.data(), static_cast<int>(u.size()));
  sample_batch_scalar(u.data(), scalar.data(), static_cast<int>(u.size()));
  for (std::size_t i = 0; i < u.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[i]), std::bit_cast<uint64_t>(scalar[i]))
        << "u = " << u[i] << ": " << lanes[i] << " vs " << scalar[i];
    ASSERT_EQ(std::bit_cast<uint64_t>(scalar[i]), std::bit_cast<uint64_t>(sample(u[i])));
  }
}

TEST(GaussianLanes, MatchScalarOnGeneratorOutputs) {
  Ran2 g;
  std::vector<double> u(1 << 21);
  for (double& v : u) v = uniform(g);
  expect_lanes_match_scalar(u);
}

// The extremes, 1/2 (y = 1 exactly, where the sign test switches) and the
// floats next to each, and the first and last thousand outputs the
// generator can give (IY = 1.. and IY = ..2147483562).
TEST(GaussianLanes, MatchScalarAtTheEdges) {
  std::vector<double> u{kSmallest, kLargest, 0.5};
  for (float f : {0.5f, 0.25f, 0.75f}) {
    float lo = f, hi = f;
    for (int i = 0; i < 64; ++i) {
      lo = std::nextafter(lo, 0.0f);
      hi = std::nextafter(hi, 1.0f);
      u.push_back(lo);
      u.push_back(hi);
    }
  }
  for (int32_t iy = 1; iy <= 1000; ++iy) {
    u.push_back(static_cast<float>(iy) * kRan2Scale);
    u.push_back(std::min(static_cast<float>(2147483563 - iy) * kRan2Scale, kRan2Ceiling));
  }
  expect_lanes_match_scalar(u);
}

// Every batch length, including the ragged tails padded inside.
TEST(GaussianLanes, MatchScalarForEveryBatchLength) {
  Ran2 g;
  for (int n = 1; n <= 140; ++n) {
    std::vector<double> u(static_cast<std::size_t>(n));
    for (double& v : u) v = uniform(g);
    std::vector<double> got(u.size(), -99.0);
    sample_batch(u.data(), got.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::bit_cast<uint64_t>(got[static_cast<std::size_t>(i)]),
                std::bit_cast<uint64_t>(sample(u[static_cast<std::size_t>(i)])))
          << "n = " << n << ", i = " << i;
    }
  }
}

// All 75.5 million values the generator can produce: float(IY) * scale for
// every distinct float(IY), IY = 1 .. 2147483562. About a minute; run with
// --gtest_also_run_disabled_tests.
TEST(GaussianLanes, DISABLED_MatchScalarOnEveryGeneratorOutput) {
  std::vector<double> u;
  u.reserve(1 << 22);
  const float last = static_cast<float>(2147483562);
  // Below 2^24 every integer is a float; above, float(IY) takes each float.
  for (float f = 1.0f;; f = f < 16777216.0f ? f + 1.0f : std::nextafter(f, 3e9f)) {
    u.push_back(std::min(f * kRan2Scale, kRan2Ceiling));
    if (u.size() == u.capacity() || f == last) {
      expect_lanes_match_scalar(u);
      if (HasFatalFailure()) return;
      u.clear();
    }
    if (f == last) break;
  }
}

}  // namespace
}  // namespace radsim
