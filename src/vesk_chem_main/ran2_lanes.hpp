// ran2 for runs of draws, with the congruential states of the next draws
// formed ahead.
//
// Both congruential generators are x -> a x mod m, which Schrage's
// factorisation evaluates exactly for every 32-bit x >= 0; so k steps are
// x -> (a^k mod m) x mod m, exact in 64-bit integers. The lanes hold the
// states of the next kLanes draws of each generator; a draw takes the
// oldest and puts in its place the state kLanes draws later, one
// multiplication by a^kLanes mod m. Neither sequence then chains the draws;
// only the shuffle table does. The values, the table and the output are
// those of ran2, draw for draw (a test compares them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vesk_chem_main/ran2.hpp"

namespace radsim {

namespace ran2_lanes_detail {
inline constexpr int kLanes = 8;
inline constexpr uint64_t kM1 = 2147483563, kA1 = 40014;
inline constexpr uint64_t kM2 = 2147483399, kA2 = 40692;
constexpr uint64_t power(uint64_t a, uint64_t m, int k) {
  uint64_t p = 1;
  for (int i = 0; i < k; ++i) p = p * a % m;
  return p;
}
inline constexpr uint64_t kJump1 = power(kA1, kM1, kLanes);  // a^kLanes mod m
inline constexpr uint64_t kJump2 = power(kA2, kM2, kLanes);
}  // namespace ran2_lanes_detail

class Ran2Lanes {
 public:
  static constexpr int kLanes = ran2_lanes_detail::kLanes;

  // Forms the lanes for the draws that follow g. g must not need
  // reseeding (idum > 0).
  void start(const Ran2& g) {
    using namespace ran2_lanes_detail;
    uint64_t x1 = static_cast<uint64_t>(ran2_detail::advance1(g.idum));
    uint64_t x2 = static_cast<uint64_t>(ran2_detail::advance2(g.IDUM2));
    for (std::size_t k = 0; k < kLanes; ++k) {
      lane1_[k] = x1;
      lane2_[k] = x2;
      x1 = x1 * kA1 % kM1;
      x2 = x2 * kA2 % kM2;
    }
    next_ = 0;
  }

  // n >= 1 draws into out[0..n), as n calls of ran2 on g would make them;
  // g must be the generator the lanes were started from, advanced since
  // only by draw.
  void draw(Ran2& g, double* out, int n) {
    using namespace ran2_lanes_detail;
    int32_t iy = g.IY;
    int32_t* iv = g.IV.data();
    std::size_t l = next_;
    uint64_t x1 = 0, x2 = 0;
    for (int k = 0; k < n; ++k) {
      x1 = lane1_[l];
      x2 = lane2_[l];
      lane1_[l] = kJump1 * x1 % kM1;
      lane2_[l] = kJump2 * x2 % kM2;
      l = (l + 1) % kLanes;
      // The shuffle, as in ran2, with its state in registers.
      const uint32_t j = ran2_detail::table_slot(iy);
      iy = iv[j] - static_cast<int32_t>(x2);
      iv[j] = static_cast<int32_t>(x1);
      if (iy < 1) iy += 2147483562;
      const float u = static_cast<float>(iy) * kRan2Scale;
      out[k] = static_cast<double>(u < kRan2Ceiling ? u : kRan2Ceiling);
    }
    next_ = l;
    g.idum = static_cast<int32_t>(x1);
    g.IDUM2 = static_cast<int32_t>(x2);
    g.IY = iy;
    g.draws += static_cast<uint64_t>(n);
  }

 private:
  std::array<uint64_t, kLanes> lane1_{}, lane2_{};  // states of the next draws, oldest at next_
  std::size_t next_ = 0;
};

}  // namespace radsim
