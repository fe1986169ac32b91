// The per-trial streams: the counter-based generator against known
// answers and the values an independent implementation drew, the AVX2
// lanes against the library form, the conversion of words into uniforms
// with its skipped words, and a stream that goes back over draws it handed
// out.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "vesk_chem_main/random/philox_stream.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {
namespace {

TEST(Philox, KnownAnswerOfTheLibrary) {
  // Philox4x32-10 of the counter {0,0,0,0} under the key {0,0}: a changed
  // or miscompiled library changes every stream.
  const std::array<uint32_t, 4> w = philox_block(0, 0, 0);
  EXPECT_EQ(w, (std::array<uint32_t, 4>{0x6627e8d5u, 0xe169c58du, 0xbc57ac4cu, 0x9b00dbd8u}));
}

TEST(Philox, FirstUniformsOfTrialStreams) {
  // Single-precision bit patterns of the first five uniforms, as drawn by
  // an independent implementation of the stream definition.
  const struct {
    uint64_t seed, trial;
    std::array<uint32_t, 5> bits;
  } cases[] = {
      {1, 1, {0x3CE0E384, 0x3E8504CA, 0x3E642443, 0x3EDB457D, 0x3E6D4E6F}},
      {1, 2, {0x3F673407, 0x3F0CEDC7, 0x3E7C1C5F, 0x3D20AFDF, 0x3F37B4C2}},
      {12345678901ull, 1, {0x3E941EE1, 0x3F0D13F1, 0x3EC8191B, 0x3F45DFF0, 0x3E77B334}},
  };
  for (const auto& c : cases) {
    PhiloxStream s(c.seed, c.trial);
    for (uint32_t want : c.bits) {
      const double u = s.next();
      EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(u)), want) << c.seed << " " << c.trial;
      EXPECT_EQ(static_cast<double>(static_cast<float>(u)), u);  // a widened single
    }
    EXPECT_EQ(s.draws(), 5u);
  }
}

TEST(Philox, LanesMatchTheLibrary) {
  // Seeds and trials with both halves set, and runs of blocks whose low
  // counter word wraps into the high one inside a group of eight.
  // The lanes of the processor's best form and those of AVX2 alone.
  std::vector<uint32_t> fast(4 * 203), avx2(4 * 203), plain(4 * 203);
  for (uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 12345678901ull}) {
    for (uint64_t trial : {1ull, 500000ull, 0x100000001ull}) {
      for (uint64_t block : {0ull, 3ull, 0xFFFFFFFCull}) {
        philox_blocks(seed, trial, block, 203, fast.data());
        philox_blocks_avx2(seed, trial, block, 203, avx2.data());
        philox_blocks_portable(seed, trial, block, 203, plain.data());
        ASSERT_EQ(fast, plain) << seed << " " << trial << " " << block;
        ASSERT_EQ(avx2, plain) << seed << " " << trial << " " << block;
        EXPECT_EQ(philox_block(seed, trial, block + 202)[3], plain[4 * 202 + 3]);
      }
    }
  }
}

TEST(Philox, WordsBecomeTheUniformsOfTheSingleStream) {
  // iy = w >> 1 in 1..2147483562 gives ran2's output of iy; 0 and the 85
  // values above are skipped, whichever the low bit.
  const struct {
    uint32_t word;
    double uniform;  // < 0: skipped
  } cases[] = {
      {0u, -1},
      {1u, -1},
      {2u, static_cast<double>(ran2_output(1))},
      {3u, static_cast<double>(ran2_output(1))},
      {2u * 2147483562u, static_cast<double>(kRan2Ceiling)},
      {2u * 2147483562u + 1, static_cast<double>(kRan2Ceiling)},
      {2u * 2147483563u, -1},
      {0xFFFFFFFFu, -1},
      {0x80000000u, static_cast<double>(ran2_output(0x40000000))},
  };
  for (const auto& c : cases) EXPECT_EQ(philox_uniform(c.word), c.uniform) << c.word;
  EXPECT_EQ(philox_uniform(2u), 4.656613428188905e-10);

  // The vector conversions keep the same values and drop the same words,
  // wherever they fall in a group of eight or sixteen.
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 200; ++i) words.push_back(i * 2654435761u);
  for (std::size_t at : {0u, 7u, 8u, 13u, 100u, 199u}) words[at] = (at % 2 == 0) ? 0u : 0xFFFFFFF0u;
  std::vector<double> fast(words.size()), avx2(words.size()), plain;
  const int n = philox_uniforms(words.data(), static_cast<int>(words.size()), fast.data());
  const int n2 = philox_uniforms_avx2(words.data(), static_cast<int>(words.size()), avx2.data());
  for (uint32_t w : words) {
    if (philox_uniform(w) >= 0.0) plain.push_back(philox_uniform(w));
  }
  fast.resize(static_cast<std::size_t>(n));
  avx2.resize(static_cast<std::size_t>(n2));
  EXPECT_EQ(fast, plain);
  EXPECT_EQ(avx2, plain);
  EXPECT_EQ(plain.size(), words.size() - 6);
}

TEST(Philox, UnreadDrawsComeAgain) {
  // A trial's buffer draws ahead and hands back what it did not use; the
  // stream must then stand exactly after the used draws, whether the draws
  // handed back came from its current block run or from earlier ones.
  PhiloxStream whole(7, 3);
  std::vector<double> want(1000);
  whole.draw(want.data(), 1000);
  for (int used : {0, 1, 5, 63, 64, 65, 200, 999}) {
    for (int back : {1, 3, 64, 130}) {
      if (back > used + 1 || used + back > 1000) continue;
      PhiloxStream s(7, 3);
      std::vector<double> got(static_cast<std::size_t>(used + back));
      s.draw(got.data(), used + back);
      s.unread(back);
      EXPECT_EQ(s.draws(), static_cast<uint64_t>(used));
      const double next = s.next();
      EXPECT_EQ(next, want[static_cast<std::size_t>(used)]) << used << " " << back;
    }
  }
}

}  // namespace
}  // namespace radsim
