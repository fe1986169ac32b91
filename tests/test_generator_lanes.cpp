// The generator as the step loop uses it, against ran2 one call at a time:
// the table slot without a division, runs of draws with the congruential
// states formed ahead, and the look-ahead buffer whose state must always be
// that of exactly the consumed draws.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "vesk_chem_main/random/deviates.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2_lanes.hpp"

namespace radsim {
namespace {

// Around every multiple of 2^26 - 2 (where the quotient changes), at the
// ends of the range, and at random in between.
TEST(TableSlot, IsTheQuotientOfTheDivision) {
  std::vector<int32_t> iys{0, 1, 2, 2147483561, 2147483562};
  for (int64_t k = 1; k <= 32; ++k) {
    for (int64_t d = -4; d <= 4; ++d) {
      const int64_t iy = k * 67108862 + d;
      if (iy <= 2147483562) iys.push_back(static_cast<int32_t>(iy));
    }
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> any(0, 2147483562);
  for (int i = 0; i < 2000000; ++i) iys.push_back(any(rng));
  for (int32_t iy : iys) ASSERT_EQ(ran2_detail::table_slot(iy), static_cast<uint32_t>(iy / 67108862)) << iy;
}

// Runs of draws leave the same values and the same state as ran2 calls,
// from the start state (empty table) on, for runs of every length.
TEST(Ran2Lanes, DrawWhatRan2Draws) {
  Ran2 g, reference;
  Ran2Lanes lanes;
  lanes.start(g);
  for (int count = 1; count <= Ran2Lanes::kMaxRun; count += count < 20 ? 1 : 17) {
    std::vector<double> out(static_cast<std::size_t>(count) + 1, -1.0);
    lanes.draw(g, out.data(), count);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<double>(ran2(reference))) << count << " " << i;
    }
    ASSERT_EQ(out[static_cast<std::size_t>(count)], -1.0);
    ASSERT_EQ(g, reference) << count;  // every field, the draw count too
  }
}

// The congruential terms in AVX2 vectors (where the processor has them)
// and in portable code are ran2's own: compared with Schrage's step over
// many groups from two states, the lanes left behind included.
TEST(Ran2Lanes, TermsAreThoseOfSchragesStep) {
  using ran2_lanes_detail::kLanes;
  for (const int32_t seed : {1, 2147483562}) {
    alignas(32) uint64_t fast1[kLanes], fast2[kLanes], slow1[kLanes], slow2[kLanes];
    int32_t x1 = seed, x2 = 123456789;
    for (int k = 0; k < kLanes; ++k) {
      x1 = ran2_detail::advance1(x1);
      x2 = ran2_detail::advance2(x2);
      fast1[k] = slow1[k] = static_cast<uint64_t>(x1);
      fast2[k] = slow2[k] = static_cast<uint64_t>(x2);
    }
    constexpr int kGroups = 3000;
    std::vector<uint32_t> f1(kGroups * kLanes), f2(f1.size()), s1(f1.size()), s2(f1.size());
    ran2_lanes_detail::terms(fast1, fast2, f1.data(), f2.data(), kGroups);
    ran2_lanes_detail::terms_portable(slow1, slow2, s1.data(), s2.data(), kGroups);
    int32_t y1 = seed, y2 = 123456789;
    for (std::size_t i = 0; i < f1.size(); ++i) {
      y1 = ran2_detail::advance1(y1);
      y2 = ran2_detail::advance2(y2);
      ASSERT_EQ(f1[i], static_cast<uint32_t>(y1)) << i;
      ASSERT_EQ(f2[i], static_cast<uint32_t>(y2)) << i;
      ASSERT_EQ(s1[i], static_cast<uint32_t>(y1)) << i;
      ASSERT_EQ(s2[i], static_cast<uint32_t>(y2)) << i;
    }
    for (int k = 0; k < kLanes; ++k) {
      y1 = ran2_detail::advance1(y1);
      y2 = ran2_detail::advance2(y2);
      EXPECT_EQ(fast1[k], static_cast<uint64_t>(y1));
      EXPECT_EQ(fast2[k], static_cast<uint64_t>(y2));
      EXPECT_EQ(slow1[k], static_cast<uint64_t>(y1));
      EXPECT_EQ(slow2[k], static_cast<uint64_t>(y2));
    }
  }
}

// Consumers read the buffer in any mix of uniforms and Gaussian groups,
// with announced patterns that are right, wrong or missing; every value is
// that of the generator in program order, and state() and sync() give the
// generator after exactly the consumed draws.
TEST(Deviates, AreTheStreamInProgramOrderWhateverWasExpected) {
  std::mt19937 rng(11);
  Ran2 g, reference;
  for (int i = 0; i < 3; ++i) {  // leave the start state behind in both
    ran2(g);
    ran2(reference);
  }
  for (int trial = 0; trial < 40; ++trial) {
    Deviates d(g);
    const int steps = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int s = 0; s < steps; ++s) {
      const int uniforms = std::uniform_int_distribution<int>(2, 5)(rng);
      const int announced = std::uniform_int_distribution<int>(0, 3)(rng);
      if (announced > 0 && !d.ready(uniforms)) d.expect(announced, uniforms + (s % 7 == 0 ? 1 : 0) + 9);
      for (int k = 0; k < uniforms; ++k) ASSERT_EQ(d.uniform(), static_cast<double>(ran2(reference)));
      const double* gauss = d.gaussians();
      for (int k = 0; k < 9; ++k) {
        const double expected = sample(static_cast<double>(ran2(reference)));
        ASSERT_EQ(std::bit_cast<uint64_t>(gauss[k]), std::bit_cast<uint64_t>(expected)) << trial << " " << s;
      }
      if (s % 50 == 0) {
        ASSERT_EQ(d.state(), reference);
      }
    }
    ASSERT_EQ(d.state(), reference);
    d.sync();
    ASSERT_EQ(g, reference);
    ASSERT_EQ(d.consumed(), 0u);
  }
}

// More leftovers than the buffer holds: the buffer moves its start to the
// current position and goes on from the generator state there.
TEST(Deviates, KeepTheStreamWhenTheBufferMoves) {
  Ran2 g, reference;
  ran2(g);
  ran2(reference);
  Deviates d(g);
  for (int round = 0; round < 50; ++round) {
    d.draw_ahead(Deviates::kCapacity - 3);  // far more than is consumed
    for (int k = 0; k < 7; ++k) ASSERT_EQ(d.uniform(), static_cast<double>(ran2(reference)));
    const double* gauss = d.gaussians();
    ASSERT_EQ(gauss[0], sample(static_cast<double>(ran2(reference))));
    for (int k = 1; k < 9; ++k) ran2(reference);
  }
  EXPECT_EQ(d.consumed(), 50u * 16u);
  d.sync();
  EXPECT_EQ(g, reference);
}

// A seed cell <= 0 makes the first draw reseed, in the buffer as in ran2.
TEST(Deviates, ReseedOnTheFirstDrawLikeRan2) {
  for (const int32_t seed : {0, -1, -12345}) {
    Ran2 g, reference;
    g.idum = reference.idum = seed;
    Deviates d(g);
    d.expect(2, 13);
    for (int k = 0; k < 30; ++k) ASSERT_EQ(d.uniform(), static_cast<double>(ran2(reference))) << seed;
    d.sync();
    EXPECT_EQ(g, reference);
  }
}

}  // namespace
}  // namespace radsim
