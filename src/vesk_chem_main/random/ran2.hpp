// The uniform generator: two multiplicative congruential generators with
// prime moduli near 2^31 (Schrage's factorisation keeps every product in 32
// bits), combined through a 32-entry shuffle table. Output is a single
// precision value strictly inside (0, 1). There is one stream per run, and
// every draw of the run comes from it in program order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace radsim {

inline constexpr float kRan2Scale = 4.656613428188905e-10f;     // 0x30000001
inline constexpr float kRan2Ceiling = 0.9999998807907104f;      // 0x3F7FFFFE
static_assert(std::bit_cast<uint32_t>(kRan2Scale) == 0x30000001u);
static_assert(std::bit_cast<uint32_t>(kRan2Ceiling) == 0x3F7FFFFEu);

struct Ran2 {
  int32_t idum = 1;                 // seed cell: state of the first generator
  std::array<int32_t, 32> IV{};     // shuffle table (entry j+1 at index j)
  int32_t IY = 0;                   // last shuffled value
  int32_t IDUM2 = 123456789;        // state of the second generator
  uint64_t draws = 0;               // uniform deviates drawn so far

  bool operator==(const Ran2&) const = default;
};

namespace ran2_detail {
inline int32_t advance1(int32_t idum) {
  const int32_t k = idum / 53668;
  idum = 40014 * (idum - k * 53668) - k * 12211;
  if (idum < 0) idum += 2147483563;
  return idum;
}
inline int32_t advance2(int32_t idum2) {
  const int32_t k = idum2 / 52774;
  idum2 = 40692 * (idum2 - k * 52774) - k * 3791;
  if (idum2 < 0) idum2 += 2147483399;
  return idum2;
}
// The table slot iy div 67108862 of a shuffled value 0 <= iy <= 2147483562,
// without a division: with iy = j (2^26 - 2) + r, 0 <= r < 2^26 - 2, the
// quotient iy >> 26 is j when r >= 2j and j - 1 otherwise, and in both cases
// iy + 2 (iy >> 26) + 2 lies in [j 2^26, (j + 1) 2^26), so shifting it gives
// j. A test compares it with the division for every iy.
inline uint32_t table_slot(int32_t iy) {
  const uint32_t v = static_cast<uint32_t>(iy);
  return (v + 2 * (v >> 26) + 2) >> 26;
}
// A seed cell <= 0 asks for a fresh table: the seed becomes -idum (or 1),
// 8 warm-up values are discarded and the next 32 fill the table from the top.
void reseed(Ran2& g);
}  // namespace ran2_detail

// The output of a draw whose shuffled value is iy (1..2147483562).
inline float ran2_output(int32_t iy) {
  const float out = static_cast<float>(iy) * kRan2Scale;
  return out < kRan2Ceiling ? out : kRan2Ceiling;
}

inline float ran2(Ran2& g) {
  if (g.idum <= 0) ran2_detail::reseed(g);
  g.idum = ran2_detail::advance1(g.idum);
  g.IDUM2 = ran2_detail::advance2(g.IDUM2);
  const int32_t j = g.IY / 67108862;  // table slot chosen by the previous output
  g.IY = g.IV[static_cast<std::size_t>(j)] - g.IDUM2;
  g.IV[static_cast<std::size_t>(j)] = g.idum;
  if (g.IY < 1) g.IY += 2147483562;
  ++g.draws;
  return ran2_output(g.IY);
}

// One deviate widened exactly to double, the form every caller uses.
inline double uniform(Ran2& g) { return static_cast<double>(ran2(g)); }

}  // namespace radsim
