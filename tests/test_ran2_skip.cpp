// The fast-forward of the generator against the plain loop of ran2 calls:
// the whole state (seed cell, table, last shuffled value, second generator,
// draw count) must agree bit for bit after any number of draws from any
// state, in every form of the fast-forward; and so must the fast-forward
// over a trial's steps whose scavenging uniform decides how many draws
// the later steps take.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/ran2_lanes.hpp"
#include "vesk_chem_main/random/ran2_skip.hpp"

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

// The steps of s drawn one ran2 call at a time, the scavenging uniform of
// each step compared with the survival probability as the scavenging
// kernel compares it. Sets removed_at to the step that removed species 2
// (s.steps if none) and counts the draws with a wrong slot guess.
Ran2 plain_steps(Ran2 g, const StepDraws& s, uint64_t& removed_at, uint64_t& misses) {
  bool open = s.scavenging_open;
  removed_at = s.steps;
  for (uint64_t k = 0; k < s.steps; ++k) {
    uint64_t rest = s.per_step;
    if (open) {
      const double u = uniform(g);
      open = !(u > s.p_survive);
      if (!open) removed_at = k;
      rest = (open ? s.open_per_step : s.closing_per_step) - 1;
    }
    g = plain(g, rest, misses);
  }
  return g;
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

StepDraws open_steps(uint64_t steps, double p_survive) {
  StepDraws s;
  s.steps = steps;
  s.per_step = 12;
  s.scavenging_open = true;
  s.open_per_step = 14;
  s.closing_per_step = 13;
  s.p_survive = p_survive;
  return s;
}

// A state some way into a run (the fast-forward that gets there is tested
// above).
Ran2 mid_run_state() {
  Ran2 g;
  ran2_skip(g, 123456789);
  return g;
}

// The scavenging uniforms of the first `steps` steps from g while species
// 2 stays, and the first step whose uniform is the largest of them.
std::pair<std::vector<double>, uint64_t> scavenging_uniforms(Ran2 g, uint64_t steps) {
  std::vector<double> u;
  uint64_t top = 0;
  for (uint64_t k = 0; k < steps; ++k) {
    u.push_back(uniform(g));
    if (u[k] > u[top]) top = k;
    for (int i = 1; i < 14; ++i) ran2(g);
  }
  return {u, top};
}

// The shuffled value at the test's bound survives, the next one does not.
TEST(Ran2SkipSteps, SurviveBoundSplitsTheOutputs) {
  const float largest = ran2_output(2147483562);
  for (const double p : {0.0, 1e-12, 0.5, 0.9999700004499955, static_cast<double>(ran2_output(1234567890)),
                         static_cast<double>(largest), 1.0, -1.0, std::nan("")}) {
    const uint32_t b = ran2_survive_bound(p);
    if (b > 0) {
      EXPECT_FALSE(static_cast<double>(ran2_output(static_cast<int32_t>(b))) > p) << p;
    }
    if (b < 2147483562u) {
      EXPECT_TRUE(static_cast<double>(ran2_output(static_cast<int32_t>(b + 1))) > p) << p;
    }
  }
  EXPECT_EQ(ran2_survive_bound(0.0), 0u);
  EXPECT_EQ(ran2_survive_bound(1.0), 2147483562u);
  EXPECT_EQ(ran2_survive_bound(std::nan("")), 2147483562u);  // u > NaN never holds
}

// Whole trials' worth of steps with the scavenging probabilities of the
// variants, and probabilities chosen from the stream so that species 2 is
// removed at a chosen step (at the first step, at the last, one before,
// near block edges) or, with p exactly the largest uniform of the steps,
// not removed by it (u > p is strict): every form against the plain draws.
TEST(Ran2SkipSteps, MatchesThePlainDrawsOfTheSteps) {
  const Ran2 mid_run = mid_run_state();
  const auto [u, top] = scavenging_uniforms(mid_run, 4000);
  ASSERT_GT(top, 40u);  // the largest of 4000 uniforms is not among the first few
  const double at_top = u[top];
  const double below_top = std::nextafter(at_top, 0.0);
  struct Case {
    const char* what;
    Ran2 start;
    StepDraws steps;
    uint64_t removed_at;  // expected step of the removal (steps: none; kSomewhere: not the first or last)
  };
  constexpr uint64_t kSomewhere = std::numeric_limits<uint64_t>::max();
  StepDraws closed = open_steps(5000, 0.5);
  closed.scavenging_open = false;
  const std::vector<Case> cases = {
      {"far, a whole trial", mid_run, open_steps(999998, std::exp(-(3e8 * 1e-13))), kSomewhere},
      {"mid, a whole trial", mid_run, open_steps(999998, std::exp(-(1e9 * 1e-13))), kSomewhere},
      {"removed at the first step", mid_run, open_steps(1000, 0.0), 0},
      {"never removed", mid_run, open_steps(30000, 1.0), 30000},
      {"removed at the largest", mid_run, open_steps(4000, below_top), top},
      {"removed at the last step", mid_run, open_steps(top + 1, below_top), top},
      {"removed one step before the last", mid_run, open_steps(top + 2, below_top), top},
      {"removed 37 steps before the last", mid_run, open_steps(top + 38, below_top), top},
      {"u equal to p stays", mid_run, open_steps(top + 1, at_top), top + 1},
      {"no scavenging test", mid_run, closed, 5000},
      {"one step", mid_run, open_steps(1, 0.5), u[0] > 0.5 ? 0u : 1u},
      {"no step", mid_run, open_steps(0, 0.5), 0},
      {"from a reseeding state", seeded(-5), open_steps(20000, 0.999), kSomewhere},
  };
  uint64_t misses = 0;
  std::vector<SkipKernel> forms = kernels();
  forms.push_back(SkipKernel::kPlain);
  for (const Case& c : cases) {
    uint64_t removed_at = 0;
    const Ran2 expected = plain_steps(c.start, c.steps, removed_at, misses);
    if (c.removed_at == kSomewhere) {
      EXPECT_GT(removed_at, 0u) << c.what;
      EXPECT_LT(removed_at + 1, c.steps.steps) << c.what;
    } else {
      EXPECT_EQ(removed_at, c.removed_at) << c.what;
    }
    EXPECT_LT(expected.draws - c.start.draws, c.steps.most_draws() + 1) << c.what;
    for (const SkipKernel k : forms) {
      Ran2 got = c.start;
      EXPECT_TRUE(ran2_skip_steps(got, c.steps, nullptr, k));
      EXPECT_EQ(got, expected) << c.what << ", " << name(k);
    }
  }
  // The whole trials pass some wrong slot guesses, so their repair inside a
  // compared block is exercised.
  EXPECT_GE(misses, 3u);
}

// The removal at every step of the first 300, and so at every place a
// step's first draw can take in the fast-forward's blocks of 512 draws: the
// fast-forward starts m steps before a step whose uniform is larger than
// those of all earlier steps, with p just below it, for each m, and ends a
// few steps after it.
TEST(Ran2SkipSteps, FindsTheRemovalAtEveryPlaceInABlock) {
  const Ran2 base = mid_run_state();
  const auto [u, top] = scavenging_uniforms(base, 4000);
  ASSERT_GE(top, 300u);
  Ran2 start = base;
  ran2_skip(start, 14 * (top - 300));
  uint64_t misses = 0;
  for (uint64_t m = 300;; --m) {
    const StepDraws s = open_steps(m + 1 + m % 23, std::nextafter(u[top], 0.0));
    uint64_t removed_at = 0;
    const Ran2 expected = plain_steps(start, s, removed_at, misses);
    ASSERT_EQ(removed_at, m);
    for (const SkipKernel form : kernels()) {
      Ran2 got = start;
      EXPECT_TRUE(ran2_skip_steps(got, s, nullptr, form));
      EXPECT_EQ(got, expected) << "removed at step " << m << ", " << name(form);
    }
    if (m == 0) break;
    ran2_skip(start, 14);
  }
}

TEST(Ran2SkipSteps, StopsWhenCancelled) {
  std::atomic<bool> cancel{true};
  for (const SkipKernel k : {SkipKernel::kScalar, SkipKernel::kAuto, SkipKernel::kPlain}) {
    Ran2 g;
    EXPECT_FALSE(ran2_skip_steps(g, open_steps(1000000, 1.0), &cancel, k)) << name(k);
  }
  cancel = false;
  Ran2 g;
  uint64_t removed_at = 0, misses = 0;
  const StepDraws s = open_steps(10000, 0.999);
  const Ran2 expected = plain_steps(g, s, removed_at, misses);
  EXPECT_TRUE(ran2_skip_steps(g, s, &cancel));
  EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace radsim
