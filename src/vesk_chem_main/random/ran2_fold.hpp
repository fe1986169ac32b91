// The two congruential sequences of the generator, x -> a x mod m, without
// a division.
//
// Both moduli are 2^31 - c, so 2^31 = c (mod m) and a product folds into
// range with a multiplication by c and a conditional subtraction: once for a
// product of the small multiplier a (below 2^47), twice for a product of two
// residues (below 2^62). Schrage's step in ran2 computes a * x mod m exactly
// for every x in 0..2^31-1, so the folded products are ran2's own terms.
// The AVX2 forms fold four 64-bit lanes at once; they are for functions
// compiled for AVX2 only.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace radsim::ran2_fold {

struct Lcg {
  uint64_t m, a, c;
};
inline constexpr Lcg kLcg1{2147483563, 40014, 85};
inline constexpr Lcg kLcg2{2147483399, 40692, 249};
static_assert(kLcg1.m == (uint64_t{1} << 31) - kLcg1.c);
static_assert(kLcg2.m == (uint64_t{1} << 31) - kLcg2.c);

inline constexpr uint64_t kLow31 = 0x7fffffff;

constexpr uint64_t fold_once(uint64_t p, const Lcg& g) {  // p < 2^47
  const uint64_t s = (p >> 31) * g.c + (p & kLow31);
  return s >= g.m ? s - g.m : s;
}
constexpr uint64_t fold_twice(uint64_t p, const Lcg& g) {  // p < 2^62
  return fold_once((p >> 31) * g.c + (p & kLow31), g);
}
static_assert(fold_once(40014 * uint64_t{1}, kLcg1) == 40014);
static_assert(fold_once(40692 * uint64_t{123456789}, kLcg2) == 40692 * uint64_t{123456789} % kLcg2.m);

// a^k mod m.
constexpr uint64_t power(const Lcg& g, int k) {
  uint64_t p = 1;
  for (int i = 0; i < k; ++i) p = fold_once(p * g.a, g);
  return p;
}

#if defined(__x86_64__)
#define RADSIM_FOLD_AVX2 __attribute__((target("avx2"), always_inline)) inline

RADSIM_FOLD_AVX2 __m256i fold_once4(__m256i p, const Lcg& g) {
  const __m256i s = _mm256_add_epi64(
      _mm256_mul_epu32(_mm256_srli_epi64(p, 31), _mm256_set1_epi64x(static_cast<long long>(g.c))),
      _mm256_and_si256(p, _mm256_set1_epi64x(kLow31)));
  const __m256i over = _mm256_cmpgt_epi64(s, _mm256_set1_epi64x(static_cast<long long>(g.m - 1)));
  return _mm256_sub_epi64(s, _mm256_and_si256(over, _mm256_set1_epi64x(static_cast<long long>(g.m))));
}

RADSIM_FOLD_AVX2 __m256i fold_twice4(__m256i p, const Lcg& g) {
  return fold_once4(
      _mm256_add_epi64(
          _mm256_mul_epu32(_mm256_srli_epi64(p, 31), _mm256_set1_epi64x(static_cast<long long>(g.c))),
          _mm256_and_si256(p, _mm256_set1_epi64x(kLow31))),
      g);
}
#endif

}  // namespace radsim::ran2_fold
