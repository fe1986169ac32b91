#include "vesk_chem_main/random/ran2_lanes.hpp"

#include "vesk_chem_main/random/ran2_fold.hpp"

namespace radsim::ran2_lanes_detail {

namespace {

using namespace ran2_fold;

constexpr uint64_t kJump1 = power(kLcg1, kLanes);  // a^kLanes mod m, below 2^31
constexpr uint64_t kJump2 = power(kLcg2, kLanes);

}  // namespace

void terms_portable(uint64_t* lanes1, uint64_t* lanes2, uint32_t* out1, uint32_t* out2, int groups) {
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < kLanes; ++k) {
      out1[g * kLanes + k] = static_cast<uint32_t>(lanes1[k]);
      out2[g * kLanes + k] = static_cast<uint32_t>(lanes2[k]);
      lanes1[k] = fold_twice(lanes1[k] * kJump1, kLcg1);
      lanes2[k] = fold_twice(lanes2[k] * kJump2, kLcg2);
    }
  }
}

namespace {

#if defined(__x86_64__)
// The low halves of two vectors of four 64-bit terms, as eight 32-bit terms
// in order.
__attribute__((target("avx2"), always_inline)) inline __m256i low_halves(__m256i a, __m256i b) {
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i lo_a = _mm256_permutevar8x32_epi32(a, pick);  // a's low halves in the lower 128 bits
  const __m256i lo_b = _mm256_permutevar8x32_epi32(b, pick);
  return _mm256_permute2x128_si256(lo_a, lo_b, 0x20);
}

__attribute__((target("avx2"))) void terms_avx2(uint64_t* lanes1, uint64_t* lanes2, uint32_t* out1,
                                                uint32_t* out2, int groups) {
  __m256i a1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes1));
  __m256i b1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes1 + 4));
  __m256i a2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes2));
  __m256i b2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes2 + 4));
  const __m256i j1 = _mm256_set1_epi64x(static_cast<long long>(kJump1));
  const __m256i j2 = _mm256_set1_epi64x(static_cast<long long>(kJump2));
  for (int g = 0; g < groups; ++g) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + g * kLanes), low_halves(a1, b1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out2 + g * kLanes), low_halves(a2, b2));
    a1 = fold_twice4(_mm256_mul_epu32(a1, j1), kLcg1);
    b1 = fold_twice4(_mm256_mul_epu32(b1, j1), kLcg1);
    a2 = fold_twice4(_mm256_mul_epu32(a2, j2), kLcg2);
    b2 = fold_twice4(_mm256_mul_epu32(b2, j2), kLcg2);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes1), a1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes1 + 4), b1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes2), a2);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes2 + 4), b2);
  // The step kernels that follow are SSE code: leave the upper halves of
  // the vector registers clean, or every later SSE instruction pays.
  _mm256_zeroupper();
}
#endif

}  // namespace

void terms(uint64_t* lanes1, uint64_t* lanes2, uint32_t* out1, uint32_t* out2, int groups) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    terms_avx2(lanes1, lanes2, out1, out2, groups);
    return;
  }
#endif
  terms_portable(lanes1, lanes2, out1, out2, groups);
}

}  // namespace radsim::ran2_lanes_detail
