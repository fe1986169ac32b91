// ran2 for runs of draws, with the congruential terms formed ahead.
//
// Both congruential generators are x -> a x mod m (ran2_fold.hpp), so k
// steps are x -> (a^k mod m) x mod m, exact in 64-bit integers. The lanes
// hold the terms of the current group of kLanes consecutive draws of each
// generator; the next group is the current one times a^kLanes mod m, lane
// by lane (in AVX2 vectors when the processor has them). Neither sequence
// then chains the draws; only the shuffle table does. The values, the table
// and the output are those of ran2, draw for draw (tests compare them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

namespace ran2_lanes_detail {
inline constexpr int kLanes = 8;
// Writes the terms of `groups` groups, from the group in lanes on, into
// out1/out2 in draw order, and leaves lanes holding the group after them.
void terms(uint64_t* lanes1, uint64_t* lanes2, uint32_t* out1, uint32_t* out2, int groups);
// The same without AVX2, the form a processor without it runs.
void terms_portable(uint64_t* lanes1, uint64_t* lanes2, uint32_t* out1, uint32_t* out2, int groups);
}  // namespace ran2_lanes_detail

class Ran2Lanes {
 public:
  static constexpr int kLanes = ran2_lanes_detail::kLanes;
  static constexpr int kMaxRun = 256;  // draws of one call at most

  // Forms the lanes for the draws that follow g. g must not need
  // reseeding (idum > 0).
  void start(const Ran2& g) {
    uint64_t x1 = static_cast<uint64_t>(ran2_detail::advance1(g.idum));
    uint64_t x2 = static_cast<uint64_t>(ran2_detail::advance2(g.IDUM2));
    for (std::size_t k = 0; k < kLanes; ++k) {
      lane1_[k] = x1;
      lane2_[k] = x2;
      x1 = static_cast<uint64_t>(ran2_detail::advance1(static_cast<int32_t>(x1)));
      x2 = static_cast<uint64_t>(ran2_detail::advance2(static_cast<int32_t>(x2)));
    }
    next_ = 0;
  }

  // 1 <= n <= kMaxRun draws into out[0..n), as n calls of ran2 on g would
  // make them; g must be the generator the lanes were started from,
  // advanced since only by draw.
  //
  // Two passes. The congruential terms of all n draws first, which do not
  // depend on the table. Then the shuffle chain, the one serial part: each
  // draw's slot is IY div 67108862 of the previous draw. The chain runs on
  // a copy of the table kept twice (entries k and k + 32 equal) and takes
  // the next slot straight from the top six bits of the difference
  // IV(j) - IDUM2 just formed, before the IY < 1 fix-up: taken mod 32 they
  // are the slot except when the remainder of the division is within a few
  // units of a multiple of 2^26 (the divisor is 2^26 - 2; the fix-up adds
  // 2^31 - 86, which the doubled table absorbs), about one draw in a
  // million. So a draw costs a load, a subtraction and a shift on the
  // chain; the fix-ups, the exact slots and the outputs run beside it. If
  // any guessed slot was wrong, the chain runs again from the unchanged
  // table with exact slots.
  void draw(Ran2& g, double* out, int n) {
    alignas(32) uint32_t t1[kMaxRun + 2 * kLanes], t2[kMaxRun + 2 * kLanes], xs[kMaxRun];
    const int groups = (next_ + n + kLanes - 1) / kLanes;
    ran2_lanes_detail::terms(lane1_.data(), lane2_.data(), t1, t2, groups);
    const int left = (next_ + n) % kLanes;
    if (left != 0) {  // the last group still has unused terms: it stays current
      for (std::size_t k = 0; k < kLanes; ++k) {
        lane1_[k] = t1[(groups - 1) * kLanes + static_cast<int>(k)];
        lane2_[k] = t2[(groups - 1) * kLanes + static_cast<int>(k)];
      }
    }
    const uint32_t* d1 = t1 + next_;
    const uint32_t* d2 = t2 + next_;
    next_ = left;

    alignas(32) uint32_t table[64];
    std::memcpy(table, g.IV.data(), 32 * sizeof(uint32_t));
    std::memcpy(table + 32, g.IV.data(), 32 * sizeof(uint32_t));
    std::size_t j = ran2_detail::table_slot(g.IY);
    uint32_t wrong = 0;
    for (int k = 0; k < n; ++k) {
      const uint32_t x = table[j] - d2[k];
      table[j] = d1[k];
      table[j ^ 32] = d1[k];
      j = x >> 26;
      // Off the chain: IY < 1 adds 2147483562 (a mask, not a branch, which
      // the data would make unpredictable), the exact slot, the output.
      const uint32_t below = static_cast<uint32_t>(static_cast<int32_t>(x - 1) >> 31);
      const uint32_t iy = x + (below & 2147483562u);
      wrong |= ran2_detail::table_slot(static_cast<int32_t>(iy)) ^ ((x >> 26) & 31u);
      xs[k] = iy;
      out[k] = static_cast<double>(ran2_output(static_cast<int32_t>(iy)));
    }
    // (The last draw's guess is checked too, though the next call forms its
    // slot exactly: at worst a needless rerun.)
    if (wrong != 0) [[unlikely]] {
      redo_exact(g, d1, d2, xs, out, n);
    } else {
      std::memcpy(g.IV.data(), table, 32 * sizeof(uint32_t));
    }
    g.idum = static_cast<int32_t>(d1[n - 1]);
    g.IDUM2 = static_cast<int32_t>(d2[n - 1]);
    g.IY = static_cast<int32_t>(xs[n - 1]);
    g.draws += static_cast<uint64_t>(n);
  }

 private:
  // The chain of draw() with the exact slot of every draw, on g's table,
  // which draw() left unchanged: the shuffled values into iys, the outputs
  // into out.
  static void redo_exact(Ran2& g, const uint32_t* d1, const uint32_t* d2, uint32_t* iys, double* out,
                         int n) {
    int32_t iy = g.IY;
    for (int k = 0; k < n; ++k) {
      const uint32_t j = ran2_detail::table_slot(iy);
      iy = g.IV[j] - static_cast<int32_t>(d2[k]);
      g.IV[j] = static_cast<int32_t>(d1[k]);
      if (iy < 1) iy += 2147483562;
      iys[k] = static_cast<uint32_t>(iy);
      out[k] = static_cast<double>(ran2_output(iy));
    }
  }

  alignas(32) std::array<uint64_t, kLanes> lane1_{}, lane2_{};  // terms of the current group
  int next_ = 0;  // its first unused term
};

}  // namespace radsim
