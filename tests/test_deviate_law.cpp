// The stored moments of one Gaussian deviate of the streams, which a jump
// draws its end point with, against the law of the deviates as the steps
// make them: every distinct uniform with the number of iy that give it,
// found by walking the single-precision values fl(iy) takes (not by
// bisection over iy), its deviate evaluated as the step's buffer
// evaluates them, and the moments summed again.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "run_records/math_library.hpp"
#include "vesk_chem_main/random/deviate_law.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/uniform_law.hpp"

namespace radsim {
namespace {

// The smallest integer iy with fl(iy) >= g, for a float g >= 2^24 (an
// integer): below g lies the midpoint with the float before it, an integer
// there, which rounds to g only when g's last bit is even.
int64_t first_iy_rounding_to(float g) {
  const double prev = static_cast<double>(std::nextafter(g, 0.0f));
  const double mid = 0.5 * (prev + static_cast<double>(g));
  const int64_t m = static_cast<int64_t>(mid);
  return static_cast<float>(m) == g ? m : m + 1;
}

// Sums of c (x - shift)^p, p = 0..4, in two doubles each.
struct Sums {
  std::array<double, 5> hi{}, lo{};
  void add(double c, double x) {
    double term = c;
    for (std::size_t p = 0; p < 5; ++p) {
      const double s = hi[p] + term;
      const double v = s - hi[p];
      lo[p] += (hi[p] - (s - v)) + (term - v);
      hi[p] = s;
      term *= x;
    }
  }
  void add(const Sums& o) {
    for (std::size_t p = 0; p < 5; ++p) {
      const double s = hi[p] + o.hi[p];
      const double v = s - hi[p];
      lo[p] += ((hi[p] - (s - v)) + (o.hi[p] - v)) + o.lo[p];
      hi[p] = s;
    }
  }
  double sum(std::size_t p) const { return hi[p] + lo[p]; }
};

// The values fl(iy) takes, in increasing order: every integer below 2^24,
// then every float from 2^24 to fl(2147483562). Value number v (from 0)
// and the iy that round to it.
constexpr int64_t kBelow24 = (int64_t{1} << 24) - 1;  // iy 1 .. 2^24 - 1
const uint32_t kBits24 = std::bit_cast<uint32_t>(0x1p24f);
const uint32_t kBitsTop = std::bit_cast<uint32_t>(static_cast<float>(kUniformValues));
const int64_t kValues = kBelow24 + (kBitsTop - kBits24) + 1;

// The first iy of value v, and kUniformValues + 1 for v = kValues.
int64_t first_iy_of_value(int64_t v) {
  if (v <= kBelow24) return v + 1;
  if (v == kValues) return kUniformValues + 1;
  return first_iy_rounding_to(std::bit_cast<float>(kBits24 + static_cast<uint32_t>(v - kBelow24)));
}

// The sums about `shift` over the uniforms of values [from, to) of
// fl(iy), each deviate evaluated in batches as the step's buffer evaluates
// them (with log and exp in the lanes where they give the library's bits,
// as a run's do).
Sums sums_over(int64_t from, int64_t to, double shift, LogExp how) {
  Sums s;
  constexpr int kBatch = 4096;
  std::vector<double> u(kBatch), x(kBatch), count(kBatch);
  int n = 0;
  const auto flush = [&] {
    sample_batch(u.data(), x.data(), n, how);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) s.add(count[i], x[i] - shift);
    n = 0;
  };
  // A run of values of fl(iy) that give one uniform (the multiplication by
  // the scale and the ceiling can merge neighbours) is one term.
  float last_u = -1.0f;
  int64_t held = 0;
  const auto emit = [&](float v, int64_t c) {
    if (v == last_u) {
      held += c;
      return;
    }
    if (held > 0) {
      u[static_cast<std::size_t>(n)] = static_cast<double>(last_u);
      count[static_cast<std::size_t>(n)] = static_cast<double>(held);
      if (++n == kBatch) flush();
    }
    last_u = v;
    held = c;
  };
  int64_t first = first_iy_of_value(from);
  for (int64_t v = from; v < to; ++v) {
    const int64_t next = first_iy_of_value(v + 1);
    emit(ran2_output(static_cast<int32_t>(first)), next - first);
    first = next;
  }
  emit(std::numeric_limits<float>::infinity(), 0);  // hands on the last run
  flush();
  return s;
}

// The sums over every uniform, the values of fl(iy) split evenly among
// `threads` threads (the only neighbours merged into one uniform lie at
// the ceiling, in the last part).
Sums sums_of_all(double shift, int threads) {
  const LogExp how = log_exp_lanes_supported() && check_log_exp_lanes() ? LogExp::lanes : LogExp::library;
  std::vector<Sums> part(static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) {
    const int64_t a = kValues * k / threads, b = kValues * (k + 1) / threads;
    pool.emplace_back(
        [&part, k, a, b, shift, how] { part[static_cast<std::size_t>(k)] = sums_over(a, b, shift, how); });
  }
  for (std::thread& t : pool) t.join();
  Sums all;
  for (const Sums& p : part) all.add(p);
  return all;
}

// Every iy counted once, and the four stored constants to the last bit:
// both computations add the same rounded terms, count times a power of
// the deviate less the mean, in compensated sums that make the order of
// the additions immaterial, and correct the mean by what the sums about
// it leave. A change of the deviates (their evaluation, the uniforms' grid,
// the cut of the tails) or of the constants fails here.
TEST(DeviateLaw, StoredMomentsAreThoseOfTheDeviatesTheStepsMake) {
  constexpr int kThreads = 4;
  const double n = static_cast<double>(kUniformValues);
  const Sums raw = sums_of_all(0.0, kThreads);
  ASSERT_EQ(raw.sum(0), n);
  const double mean = raw.sum(1) / n;
  const Sums c = sums_of_all(mean, kThreads);
  const double m1 = c.sum(1) / n;  // what is left of the mean
  const double m2 = c.sum(2) / n - m1 * m1;
  const double m3 = c.sum(3) / n;
  const double m4 = c.sum(4) / n;
  EXPECT_EQ(kDeviateMoments.mean, mean + m1);
  EXPECT_EQ(kDeviateMoments.variance, m2);
  EXPECT_EQ(kDeviateMoments.third_cumulant, m3);
  EXPECT_EQ(kDeviateMoments.fourth_cumulant, m4 - 3.0 * m2 * m2);
}

}  // namespace
}  // namespace radsim
