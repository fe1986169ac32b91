// The uniform generator: start state, reseeding, output bounds, and
// Schrage's factorisation against plain 64-bit modular arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {
namespace {

int32_t lcg(int64_t state, int64_t mult, int64_t mod) { return static_cast<int32_t>(state * mult % mod); }

TEST(Ran2, StartStateFirstDraws) {
  // The table starts empty: the first draw reads IV(1) = 0, so its output
  // comes from the second generator alone.
  Ran2 g;
  const uint32_t expected_bits[] = {0x3F27C95E, 0x3E4DD1B0, 0x3F64C471, 0x3E90536F, 0x3F06666D};
  const int32_t expected_idum[] = {40014, 1601120196, 1346387765};
  for (int i = 0; i < 5; ++i) {
    const float u = ran2(g);
    EXPECT_EQ(std::bit_cast<uint32_t>(u), expected_bits[i]) << "draw " << i + 1;
    if (i < 3) {
      EXPECT_EQ(g.idum, expected_idum[i]) << "draw " << i + 1;
    }
    if (i == 0) {
      EXPECT_EQ(g.IV[0], 40014);
      EXPECT_EQ(g.IY, 2147483562 - lcg(123456789, 40692, 2147483399));
    }
  }
  EXPECT_EQ(g.draws, 5u);
}

TEST(Ran2, SchrageMatchesWideArithmetic) {
  for (int64_t s : {int64_t{1}, int64_t{2}, int64_t{53667}, int64_t{53668}, int64_t{123456789},
                    int64_t{2147483562}, int64_t{2147483398}, int64_t{1000000007}}) {
    if (s < 2147483563) {
      EXPECT_EQ(ran2_detail::advance1(static_cast<int32_t>(s)), lcg(s, 40014, 2147483563)) << s;
    }
    if (s < 2147483399) {
      EXPECT_EQ(ran2_detail::advance2(static_cast<int32_t>(s)), lcg(s, 40692, 2147483399)) << s;
    }
  }
}

TEST(Ran2, NonPositiveSeedsReseedFromOne) {
  Ran2 zero;
  zero.idum = 0;
  ran2(zero);
  // IDUM2 restarted at 1 and took one step; the table holds values 9..40 of
  // the first generator from 1 (IV(32) the 9th), IV(1) replaced by the draw.
  EXPECT_EQ(zero.IDUM2, lcg(1, 40692, 2147483399));
  int64_t s = 1;
  for (int k = 1; k <= 9; ++k) s = lcg(s, 40014, 2147483563);
  EXPECT_EQ(zero.IV[31], s);

  for (int32_t seed : {-1, std::numeric_limits<int32_t>::min()}) {
    Ran2 other;
    other.idum = seed;
    ran2(other);
    EXPECT_EQ(other, zero) << "seed " << seed;
  }
  Ran2 start;
  EXPECT_NE(ran2(start), [] { Ran2 z; z.idum = 0; return ran2(z); }());

  Ran2 neg5, pos5;
  neg5.idum = -5;
  ran2(neg5);
  pos5.idum = 0;  // a different seed gives a different table
  ran2(pos5);
  EXPECT_NE(neg5.IV, pos5.IV);
}

// State whose next draw yields IY = iy (from table slot 1).
Ran2 state_giving(int32_t iy_before_fixup) {
  Ran2 g;
  g.IY = 0;
  const int32_t next2 = lcg(g.IDUM2, 40692, 2147483399);
  g.IV[0] = next2 + iy_before_fixup;
  return g;
}

TEST(Ran2, OutputBounds) {
  Ran2 low = state_giving(1);
  const float smallest = ran2(low);
  EXPECT_EQ(low.IY, 1);
  EXPECT_EQ(std::bit_cast<uint32_t>(smallest), 0x30000001u);
  EXPECT_EQ(static_cast<double>(smallest), 4.656613428188905e-10);

  // IY < 1 wraps to the combination modulus 2147483562, whose product with
  // the scale rounds to 1.0: the ceiling applies.
  Ran2 high = state_giving(0);
  const float largest = ran2(high);
  EXPECT_EQ(high.IY, 2147483562);
  EXPECT_EQ(std::bit_cast<uint32_t>(largest), 0x3F7FFFFEu);
  // The largest IY selects the last table slot on the next draw.
  const int32_t iv_last = high.IV[31];
  ran2(high);
  EXPECT_NE(high.IV[31], iv_last);
}

TEST(Ran2, StreamStaysInsideOpenInterval) {
  Ran2 g;
  float lo = 1, hi = 0;
  for (int i = 0; i < 2000000; ++i) {
    const float u = ran2(g);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_GE(lo, 4.656613428188905e-10f);
  EXPECT_LE(hi, 0.9999998807907104f);
  EXPECT_LT(lo, 1e-5f);
  EXPECT_GT(hi, 0.99999f);
}

}  // namespace
}  // namespace radsim
