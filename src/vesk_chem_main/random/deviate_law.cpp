#include "vesk_chem_main/random/deviate_law.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/uniform_law.hpp"

namespace radsim {

namespace {

// Sums of count * x^p, p = 0..4, in two doubles each (a compensated sum:
// the 2.1e9 terms of a plain sum would lose digits the fourth cumulant needs).
struct PowerSums {
  std::array<double, 5> hi{}, lo{};
  void add(double count, double x) {
    double term = count;
    for (std::size_t p = 0; p < 5; ++p) {
      const double s = hi[p] + term;
      const double bp = s - hi[p];
      lo[p] += (hi[p] - (s - bp)) + (term - bp);
      hi[p] = s;
      term *= x;
    }
  }
  double sum(std::size_t p) const { return hi[p] + lo[p]; }
};

// The deviates of iy in [first, last], each distinct uniform once with its count.
PowerSums sums_of(int64_t first, int64_t last, double shift) {
  PowerSums s;
  int64_t iy = first;
  while (iy <= last) {
    const float u = ran2_output(static_cast<int32_t>(iy));
    // The run of iy with this same uniform: the output does not decrease with iy.
    int64_t lo = iy, hi = last + 1;  // u at lo, and at every iy < hi found so far
    int64_t step = 1;
    while (lo + step <= last && ran2_output(static_cast<int32_t>(lo + step)) == u) {
      lo += step;
      step *= 2;
    }
    hi = std::min(lo + step, last + 1);
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (ran2_output(static_cast<int32_t>(mid)) == u) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    s.add(static_cast<double>(lo - iy + 1), sample(static_cast<double>(u)) - shift);
    iy = lo + 1;
  }
  return s;
}

// The smallest iy whose single-precision value is at least that of the
// float with these bits: the distinct values are spread evenly over the
// parts by splitting the floats' bit patterns, not the iy.
// kUniformValues + 1 when there is none.
int64_t first_iy_at(uint32_t bits) {
  const float f = std::bit_cast<float>(bits);
  return 1 + count_of_prefix([f](int64_t iy) { return static_cast<float>(iy) < f; });
}

}  // namespace

DeviateMoments exact_deviate_moments(int threads) {
  threads = std::max(1, threads);
  const int parts_n = 4 * threads;
  const uint32_t bits_first = std::bit_cast<uint32_t>(1.0f);
  const uint32_t bits_end = std::bit_cast<uint32_t>(static_cast<float>(kUniformValues)) + 1;
  std::vector<int64_t> bounds;  // part k: iy in [bounds[k], bounds[k + 1])
  for (int k = 0; k <= parts_n; ++k) {
    const uint64_t b = bits_first + (static_cast<uint64_t>(bits_end - bits_first) * static_cast<uint64_t>(k)) / parts_n;
    bounds.push_back(k == parts_n ? kUniformValues + 1 : first_iy_at(static_cast<uint32_t>(b)));
  }
  const auto parts = [&](double shift) {
    std::vector<PowerSums> part(static_cast<std::size_t>(parts_n));
    std::vector<std::thread> pool;
    std::atomic<int> next{0};
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int k = next++; k < parts_n; k = next++) {
          const std::size_t uk = static_cast<std::size_t>(k);
          if (bounds[uk] < bounds[uk + 1]) part[uk] = sums_of(bounds[uk], bounds[uk + 1] - 1, shift);
        }
      });
    }
    for (std::thread& t : pool) t.join();
    PowerSums all;
    for (const PowerSums& p : part) {
      for (std::size_t q = 0; q < 5; ++q) {
        const double hi = all.hi[q] + p.hi[q];
        const double b = hi - all.hi[q];
        all.lo[q] += ((all.hi[q] - (hi - b)) + (p.hi[q] - b)) + p.lo[q];
        all.hi[q] = hi;
      }
    }
    return all;
  };
  // The mean first, then the central moments about it.
  const PowerSums raw = parts(0.0);
  const double n = static_cast<double>(kUniformValues);
  if (raw.sum(0) != n) throw std::logic_error("exact_deviate_moments: the groups do not count every iy once");
  const double mean = raw.sum(1) / n;
  const PowerSums c = parts(mean);
  const double m1 = c.sum(1) / n;  // what is left of the mean, about 1e-17
  const double m2 = c.sum(2) / n - m1 * m1;
  const double m3 = c.sum(3) / n;
  const double m4 = c.sum(4) / n;
  return DeviateMoments{mean + m1, m2, m3, m4 - 3.0 * m2 * m2};
}

}  // namespace radsim
