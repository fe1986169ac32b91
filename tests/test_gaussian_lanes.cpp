// The Gaussian deviates evaluated four lanes at a time against the scalar
// evaluation, bit for bit: generator outputs, the extreme uniforms, the
// uniforms around 1/2 where the tails meet, and batches of every length;
// with log and exp evaluated in the lanes, those two against the library
// and the deviates against the scalar evaluation on every uniform the
// generator can produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "run_records/math_library.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"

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
// every distinct float(IY), IY = 1 .. 2147483562, in rising order.
std::vector<double> every_generator_output() {
  std::vector<double> u;
  u.reserve(75'500'000);
  const float last = static_cast<float>(2147483562);
  // Below 2^24 every integer is a float; above, float(IY) takes each float.
  for (float f = 1.0f;; f = f < 16777216.0f ? f + 1.0f : std::nextafter(f, 3e9f)) {
    u.push_back(std::min(f * kRan2Scale, kRan2Ceiling));
    if (f == last) break;
  }
  return u;
}

// About a minute; run with --gtest_also_run_disabled_tests.
TEST(GaussianLanes, DISABLED_MatchScalarOnEveryGeneratorOutput) {
  const std::vector<double> all = every_generator_output();
  for (std::size_t i = 0; i < all.size(); i += 1 << 22) {
    expect_lanes_match_scalar({all.begin() + static_cast<std::ptrdiff_t>(i),
                               all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), i + (1 << 22)))});
    if (HasFatalFailure()) return;
  }
}

// The lanes' log and exp are those of the library's builds for processors
// with FMA, which this machine runs where it matches the reference machine
// (x86-64 with FMA, glibc 2.36); elsewhere there is nothing to compare with.
bool library_is_the_fma_build() { return log_exp_lanes_supported() && check_math_library().matches_reference; }

// The implementations of the lanes this processor can run: four lanes
// (AVX2 and FMA), and eight where it has AVX-512.
struct LanesImpl {
  const char* name;
  void (*sample)(const double*, double*, int);
  void (*log)(const double*, double*, int);
  void (*exp)(const double*, double*, int);
};
std::vector<LanesImpl> lanes_impls() {
  std::vector<LanesImpl> v;
  if (log_exp_lanes_supported()) {
    v.push_back({"four lanes", gaussian_detail::sample_batch_fma, gaussian_detail::log_lanes,
                 gaussian_detail::exp_lanes});
  }
  if (log_exp_lanes_avx512()) {
    v.push_back({"eight lanes", gaussian_detail::sample_batch_avx512, gaussian_detail::log_lanes_avx512,
                 gaussian_detail::exp_lanes_avx512});
  }
  return v;
}

// log and exp in the lanes against std::log and std::exp, bit for bit, on
// random arguments of every range the deviates pass (log z down to 1e-9,
// log u of the roots 0.95..4.7, both sides of the bounds of the library's
// path near 1, exp of -0.13..19) and beyond, the arguments on which the
// library's builds differ, and those the lanes hand to the library.
TEST(LogExpLanes, GiveTheLibrarysBits) {
  if (!library_is_the_fma_build()) GTEST_SKIP() << "this C library is not the build the lanes follow";
  struct Range {
    bool is_log;
    double lo, hi;
  };
  const Range ranges[] = {{true, 1e-10, 1.0},    {true, 0.95, 4.7},    {true, 0.9375 - 1e-3, 0.9375 + 1e-3},
                          {true, 1.0647, 1.0649}, {true, 0.999, 1.001}, {true, 1e-300, 1e300},
                          {false, -0.13, 19.0},  {false, -700, 700},   {false, -1e-15, 1e-15}};
  std::mt19937_64 rng(7);
  for (const LanesImpl& impl : lanes_impls())
  for (const Range& r : ranges) {
    std::vector<double> x(1 << 18), got(x.size());
    // Log-uniform over the widest ranges, uniform over the others.
    const bool wide = r.lo > 0 && r.hi / r.lo > 1e6;
    for (double& v : x) {
      const double t = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      v = wide ? r.lo * std::pow(r.hi / r.lo, t) : r.lo + (r.hi - r.lo) * t;
    }
    if (!r.is_log) x.push_back(0x1p-60);
    for (const double v : {0.0, -0.0, -1.0, 0x1p-1074, 0x1p-1030, 1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1000.0, -1000.0}) {
      x.push_back(v);
    }
    got.resize(x.size());
    (r.is_log ? impl.log : impl.exp)(x.data(), got.data(), static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double want = r.is_log ? std::log(x[i]) : std::exp(x[i]);
      ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want))
          << impl.name << ", " << (r.is_log ? "log " : "exp ") << std::hexfloat << x[i] << ": " << got[i]
          << " vs " << want;
    }
  }
  EXPECT_TRUE(check_log_exp_lanes());
}

// The deviates with log and exp in the lanes against the scalar evaluation
// (the library's log and exp), bit for bit, on every uniform the generator
// can produce, in batches of the lengths the step loop asks for; shared out
// over threads.
TEST(LogExpLanes, DeviatesMatchScalarOnEveryGeneratorOutput) {
  if (!library_is_the_fma_build()) GTEST_SKIP() << "this C library is not the build the lanes follow";
  const std::vector<double> all = every_generator_output();
  EXPECT_GT(all.size(), 75'000'000u);
  const int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (const LanesImpl& impl : lanes_impls()) {
  std::atomic<int64_t> differ{0};
  std::atomic<std::size_t> first{all.size()};
  auto check = [&](int k) {
    const std::size_t from = all.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(threads);
    const std::size_t to = all.size() * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(threads);
    constexpr int kBatches[] = {36, 9, 27, 72, 13};
    std::vector<double> lanes(256), scalar(256);
    int64_t bad = 0;
    for (std::size_t i = from, b = 0; i < to; ++b) {
      const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(kBatches[b % 5]), to - i));
      impl.sample(&all[i], lanes.data(), n);
      sample_batch_scalar(&all[i], scalar.data(), n);
      for (int j = 0; j < n; ++j) {
        if (std::bit_cast<uint64_t>(lanes[static_cast<std::size_t>(j)]) !=
            std::bit_cast<uint64_t>(scalar[static_cast<std::size_t>(j)])) {
          ++bad;
          std::size_t cur = first.load();
          while (i + static_cast<std::size_t>(j) < cur &&
                 !first.compare_exchange_weak(cur, i + static_cast<std::size_t>(j))) {
          }
        }
      }
      i += static_cast<std::size_t>(n);
    }
    differ += bad;
  };
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k) workers.emplace_back(check, k);
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(differ.load(), 0) << impl.name << ": first at u = " << std::hexfloat
                              << (first.load() < all.size() ? all[first.load()] : 0.0);
  }
}

}  // namespace
}  // namespace radsim
