// ran2 for a run of draws made together, one draw per step() call.
//
// Both congruential generators are x -> a x mod m, which Schrage's
// factorisation evaluates exactly for every 32-bit x >= 0; so k steps are
// x -> (a^k mod m) x mod m, exact in 64-bit integers. After one Schrage step
// the states of the next kLanes draws are formed from it directly, and each
// later state from the one kLanes draws before, so the two sequences no
// longer chain the draws; only the shuffle does. The values, the table and
// the output are those of ran2, draw for draw (a test compares them).
#pragma once

#include <array>
#include <cstdint>

#include "vesk_chem_main/ran2.hpp"

namespace radsim {

namespace ran2_block_detail {
inline constexpr std::size_t kLanes = 8;
inline constexpr uint64_t kM1 = 2147483563, kA1 = 40014;
inline constexpr uint64_t kM2 = 2147483399, kA2 = 40692;
constexpr std::array<uint64_t, kLanes + 1> powers(uint64_t a, uint64_t m) {
  std::array<uint64_t, kLanes + 1> p{};
  p[0] = 1;
  for (std::size_t k = 1; k <= kLanes; ++k) p[k] = p[k - 1] * a % m;
  return p;
}
inline constexpr std::array<uint64_t, kLanes + 1> kPow1 = powers(kA1, kM1);  // a^k mod m, k = 0..kLanes
inline constexpr std::array<uint64_t, kLanes + 1> kPow2 = powers(kA2, kM2);
static_assert(kPow1[1] == kA1 && kPow2[1] == kA2);
}  // namespace ran2_block_detail

class Ran2Block {
 public:
  static constexpr int kMaxDraws = 256;
  static constexpr std::size_t kLanes = ran2_block_detail::kLanes;

  // Prepares count <= kMaxDraws draws from g into out[0..count). g must not
  // need reseeding (idum > 0). g is updated by finish().
  [[gnu::always_inline]] Ran2Block(Ran2& g, double* out, int count)
      : g_(g), out_(out), count_(count), iy_(g.IY) {
    using namespace ran2_block_detail;
    const uint64_t first1 = static_cast<uint64_t>(ran2_detail::advance1(g.idum));
    const uint64_t first2 = static_cast<uint64_t>(ran2_detail::advance2(g.IDUM2));
    for (std::size_t k = 0; k < kLanes; ++k) {
      s1_[k] = static_cast<int32_t>(kPow1[k] * first1 % kM1);
      s2_[k] = static_cast<int32_t>(kPow2[k] * first2 % kM2);
    }
  }

  // One draw, as ran2 makes it; false (and nothing done) once all are made.
  [[gnu::always_inline]] bool step() {
    using namespace ran2_block_detail;
    if (done_ == count_) return false;
    const std::size_t k = static_cast<std::size_t>(done_++);
    s1_[k + kLanes] = static_cast<int32_t>(kPow1[kLanes] * static_cast<uint64_t>(s1_[k]) % kM1);
    s2_[k + kLanes] = static_cast<int32_t>(kPow2[kLanes] * static_cast<uint64_t>(s2_[k]) % kM2);
    const uint32_t j = ran2_detail::table_slot(iy_);
    iy_ = g_.IV[j] - s2_[k];
    g_.IV[j] = s1_[k];
    if (iy_ < 1) iy_ += 2147483562;
    const float out = static_cast<float>(iy_) * kRan2Scale;
    out_[k] = static_cast<double>(out < kRan2Ceiling ? out : kRan2Ceiling);
    return true;
  }

  // Makes the remaining draws and leaves g in the state after the last.
  // Further calls change nothing.
  [[gnu::always_inline]] void finish() {
    while (step()) {
    }
    if (count_ == 0 || finished_) return;
    finished_ = true;
    const std::size_t last = static_cast<std::size_t>(count_ - 1);
    g_.idum = s1_[last];
    g_.IDUM2 = s2_[last];
    g_.IY = iy_;
    g_.draws += static_cast<uint64_t>(count_);
  }

 private:
  Ran2& g_;
  double* out_;
  int count_;
  int done_ = 0;
  bool finished_ = false;
  int32_t iy_;
  std::array<int32_t, kMaxDraws + kLanes> s1_, s2_;  // states after 1.. draws
};

}  // namespace radsim
