// The fast-forward of the generator against the plain loop of ran2 calls:
// the whole state (seed cell, table, last shuffled value, second generator,
// draw count) must agree bit for bit after any number of draws from any
// state, in every form of the fast-forward.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "vesk_chem_main/ran2.hpp"
#include "vesk_chem_main/ran2_lanes.hpp"
#include "vesk_chem_main/ran2_skip.hpp"

namespace radsim {

void PrintTo(const Ran2& g, std::ostream* os) {
  *os << "{idum " << g.idum << ", IY " << g.IY << ", IDUM2 " << g.IDUM2 << ", draws " << g.draws << "}";
}

namespace {

constexpr uint32_t kSlotDivisor = 67108862;

// The fast-forward takes the next slot from the top bits of IV(j) - IDUM2
// and repairs the block when that guess differs from IY div 67108862.
bool guess_misses(uint32_t difference) {
  const uint32_t iy = static_cast<int32_t>(difference) < 1 ? difference + 2147483562u : difference;
  return ((difference >> 26) & 31u) != iy / kSlotDivisor;
}

// n plain draws; counts the draws on which the guess of the fast-forward
// is wrong, so a test can tell that its repair has been exercised.
Ran2 plain(Ran2 g, uint64_t n, uint64_t& misses) {
  for (uint64_t i = 0; i < n; ++i) {
    const bool reseeding = g.idum <= 0;
    const uint32_t v = static_cast<uint32_t>(g.IV[static_cast<std::size_t>(g.IY / kSlotDivisor)]);
    ran2(g);
    if (!reseeding && guess_misses(v - static_cast<uint32_t>(g.IDUM2))) ++misses;
  }
  return g;
}

std::vector<SkipKernel> kernels() {
  std::vector<SkipKernel> k{SkipKernel::kScalar, SkipKernel::kAuto};
  if (ran2_skip_has_avx2()) k.push_back(SkipKernel::kAvx2);
  return k;
}

const char* name(SkipKernel k) {
  switch (k) {
    case SkipKernel::kScalar: return "scalar";
    case SkipKernel::kAvx2: return "avx2";
    case SkipKernel::kAuto: return "auto";
    case SkipKernel::kPlain: return "plain";
  }
  return "?";
}

Ran2 seeded(int32_t idum) {
  Ran2 g;
  g.idum = idum;
  return g;
}

// Walks the stream from several start states in legs of many lengths
// (empty, inside one block, block edges, the lengths of whole trials), each
// leg starting where the previous one ended, and fast-forwards every leg in
// every form.
TEST(Ran2Skip, MatchesThePlainLoopFromManyStates) {
  const std::vector<uint64_t> long_walk = {0,    1,     2,       15,      16,      17,       31,   32,
                                           33,   511,   512,     513,     1023,    1024,     1025, 4099,
                                           7,    65537, 1299990, 2599977, 3,       100,      777,  5000,
                                           511,  262143, 1000003, 4000037, 12999974, 1};
  const std::vector<uint64_t> short_walk = {1, 2, 16, 511, 512, 513, 7, 100003};
  // The start state with its empty table, and seed cells that ask for a
  // reseed (0, negative, the most negative) or lie above the first modulus.
  const std::vector<std::pair<Ran2, const std::vector<uint64_t>*>> walks = {
      {Ran2{}, &long_walk},
      {seeded(0), &short_walk},
      {seeded(-1), &short_walk},
      {seeded(-987654), &short_walk},
      {seeded(std::numeric_limits<int32_t>::min()), &short_walk},
      {seeded(2147483600), &short_walk},
  };
  uint64_t misses = 0, total = 0;
  for (const auto& [start, legs] : walks) {
    Ran2 g = start;
    for (const uint64_t n : *legs) {
      const Ran2 expected = plain(g, n, misses);
      for (const SkipKernel k : kernels()) {
        Ran2 got = g;
        EXPECT_TRUE(ran2_skip(got, n, nullptr, k));
        EXPECT_EQ(got, expected) << name(k) << ", " << n << " draws after " << g.draws << " from seed "
                                 << start.idum;
      }
      g = expected;
      total += n;
    }
  }
  // About one draw in a million has a wrong guess; the walk must contain
  // some, or the repair of a block would go untested.
  EXPECT_GE(misses, 3u) << total << " draws";
}

// States built so that the first draw's guessed slot is wrong, in each of
// the ways it can be: the difference 0 (IY becomes 2147483562, slot 31,
// guess 0), a positive difference just below a multiple of 67108862 that
// the shift by 26 puts one slot too low, and a negative difference whose
// wrap lands on the other side of a slot edge. Fast-forwards of one draw
// (the partial block) and of several blocks repair them, and so do the
// step loop's runs of draws, which guess the slot the same way.
TEST(Ran2Skip, RepairsAWrongSlotGuess) {
  // IDUM2 one step before the value d, so that the next draw sees d.
  const auto before = [](uint32_t d) {
    uint64_t inv = 1, base = 40692, e = 2147483399 - 2;  // 40692^-1 mod m2
    for (; e > 0; e >>= 1, base = base * base % 2147483399) {
      if (e & 1) inv = inv * base % 2147483399;
    }
    return static_cast<int32_t>(uint64_t{d} * inv % 2147483399);
  };
  struct Case {
    int32_t difference;
    uint32_t d;  // IDUM2 at the first draw
    bool misses;
  };
  const Case cases[] = {
      {0, 1000, true},
      {31 * 67108862, 1000, true},
      {16 * 67108864 + 40 - 2147483647 - 1, 2000000000, true},
      {12345, 1000, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(guess_misses(static_cast<uint32_t>(c.difference)), c.misses) << c.difference;
    for (const int32_t iy : {0, 5 * 67108862 + 17, 2147483562}) {
      Ran2 g;
      g.idum = 12345;
      g.IDUM2 = before(c.d);
      ASSERT_EQ(ran2_detail::advance2(g.IDUM2), static_cast<int32_t>(c.d));
      for (int k = 0; k < 32; ++k) g.IV[static_cast<std::size_t>(k)] = 1000003 * k + 7;
      g.IY = iy;
      g.IV[static_cast<std::size_t>(iy / 67108862)] = static_cast<int32_t>(c.d + static_cast<uint32_t>(c.difference));
      for (const uint64_t n : {1u, 2u, 513u, 5000u}) {
        uint64_t misses = 0;
        const Ran2 expected = plain(g, n, misses);
        EXPECT_GE(misses, c.misses ? 1u : 0u);
        for (const SkipKernel k : kernels()) {
          Ran2 got = g;
          ran2_skip(got, n, nullptr, k);
          EXPECT_EQ(got, expected) << name(k) << ", difference " << c.difference << ", IY " << iy << ", " << n;
        }
        // The step loop's runs of draws guess the slot the same way.
        if (n <= static_cast<uint64_t>(Ran2Lanes::kMaxRun)) {
          Ran2 got = g, reference = g;
          Ran2Lanes lanes;
          lanes.start(got);
          std::vector<double> out(n);
          lanes.draw(got, out.data(), static_cast<int>(n));
          for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<double>(ran2(reference))) << i;
          EXPECT_EQ(got, expected) << "runs of draws, difference " << c.difference << ", IY " << iy << ", " << n;
        }
      }
    }
  }
}

TEST(Ran2Skip, StopsWhenCancelled) {
  std::atomic<bool> cancel{true};
  for (const SkipKernel k : {SkipKernel::kScalar, SkipKernel::kAuto, SkipKernel::kPlain}) {
    Ran2 g;
    EXPECT_FALSE(ran2_skip(g, 100000000, &cancel, k)) << name(k);
  }
  cancel = false;
  Ran2 g, expected;
  uint64_t misses = 0;
  expected = plain(expected, 100000, misses);
  EXPECT_TRUE(ran2_skip(g, 100000, &cancel));
  EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace radsim
