// log and exp of four lanes at once (eight in AVX-512), operation for operation what the C
// library's builds for processors with fused multiply-add compute (glibc
// 2.36 on x86-64, which picks them at run time where the processor has FMA
// and AVX2): the same tables (log_exp_tables.hpp), the same products and
// sums, and a fused multiply-add exactly where the library has one, so every
// lane gets the library's bits. Where the library rounds a product and a sum
// on their own, so does this code (the files that include it are compiled
// with -ffp-contract=off like the rest).
//
// Only the library's common paths are here: log of a positive normal double
// (its path for arguments near 1 included) and exp of |x| below 512 (tiny
// arguments included). The lanes report the others (zero, negative,
// subnormal, infinite or NaN arguments of log; large ones of exp), which a
// Gaussian deviate never passes, and the caller hands those to the library.
//
// Include only from a file compiled with -mavx2 -mfma (or, for the eight
// lanes, -mavx512f -mavx512dq as well).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "vesk_chem_main/random/log_exp_tables.hpp"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "log_exp_lanes.hpp is for files compiled with -mavx2 -mfma"
#endif

namespace radsim::gaussian_detail {
namespace {

#define RADSIM_LANES [[gnu::always_inline]] inline

RADSIM_LANES __m256d fma4(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
RADSIM_LANES __m256d all(double v) { return _mm256_set1_pd(v); }
RADSIM_LANES __m256i all64(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }

// A result of four lanes and, in bits 0..3, the lanes it leaves to the library.
struct Lanes4 {
  __m256d v;
  int others;
};

// The two doubles at base + twice[k] of each lane k (the entries of a table
// of pairs, twice[k] even): first and second of every pair. Loaded a pair
// at a time, not gathered: a gather of four or eight lanes costs several
// times the loads and shuffles it replaces.
RADSIM_LANES void pairs4(const double* base, __m256i twice, __m256d& first, __m256d& second) {
  alignas(32) int64_t at[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), twice);
  const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + at[0])), _mm_loadu_pd(base + at[2]), 1);
  const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + at[1])), _mm_loadu_pd(base + at[3]), 1);
  first = _mm256_unpacklo_pd(p02, p13);
  second = _mm256_unpackhi_pd(p02, p13);
}

RADSIM_LANES Lanes4 log4(__m256d x) {
  namespace ld = libm_data;
  const __m256i ix = _mm256_castpd_si256(x);

  // Near 1 (ix - lo below hi - lo as unsigned integers): log1p of x - 1,
  // with r^2 / 2 formed from a head of r exact in its square.
  const __m256i flip = all64(uint64_t{1} << 63);  // unsigned order by signed comparison
  const __m256i near = _mm256_cmpgt_epi64(_mm256_xor_si256(all64(ld::kLogNearHi - ld::kLogNearLo), flip),
                                          _mm256_xor_si256(_mm256_sub_epi64(ix, all64(ld::kLogNearLo)), flip));
  const double* B = ld::kLogB;
  const __m256d r1 = _mm256_sub_pd(x, all(1.0));
  const __m256d r1_2 = _mm256_mul_pd(r1, r1);
  const __m256d r1_3 = _mm256_mul_pd(r1, r1_2);
  const __m256d p1 = fma4(r1_2, all(B[3]), fma4(r1, all(B[2]), all(B[1])));
  const __m256d p2 = fma4(r1_2, all(B[6]), fma4(r1, all(B[5]), all(B[4])));
  const __m256d p3 = fma4(r1_3, all(B[10]), fma4(r1_2, all(B[9]), fma4(r1, all(B[8]), all(B[7]))));
  const __m256d poly = fma4(fma4(p3, r1_3, p2), r1_3, p1);
  const __m256d head = _mm256_fnmadd_pd(all(0x1p27), r1, fma4(r1, all(0x1p27), r1));  // (r + w) - w, w = r 2^27
  const __m256d tail = _mm256_sub_pd(r1, head);
  const __m256d head2 = _mm256_mul_pd(head, head);
  const __m256d hi1 = fma4(head2, all(B[0]), r1);
  __m256d lo1 = fma4(head2, all(B[0]), _mm256_sub_pd(r1, hi1));
  lo1 = fma4(_mm256_mul_pd(all(B[0]), tail), _mm256_add_pd(head, r1), lo1);
  const __m256d y_near = _mm256_add_pd(hi1, fma4(poly, r1_3, lo1));

  // Elsewhere x = 2^k z, z in [0x1.6p-1, 0x1.6p+0): log(x) = k ln 2 +
  // log(c) + log1p(z / c - 1) for the c of z's interval.
  const __m256i tmp = _mm256_sub_epi64(ix, all64(ld::kLogOff));
  const __m256i twice_i = _mm256_slli_epi64(_mm256_and_si256(_mm256_srli_epi64(tmp, 45), all64(0x7f)), 1);
  // k = tmp >> 52 (arithmetic): the high halves shifted by 20, gathered.
  const __m256i k32 = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(tmp, 20), _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
  const __m256d kd = _mm256_cvtepi32_pd(_mm256_castsi256_si128(k32));
  const __m256d z = _mm256_castsi256_pd(_mm256_sub_epi64(ix, _mm256_and_si256(tmp, all64(0xfff0000000000000))));
  __m256d invc, logc;
  pairs4(&ld::kLogTable[0].invc, twice_i, invc, logc);
  const double* A = ld::kLogA;
  const __m256d r = fma4(z, invc, all(-1.0));
  const __m256d w = fma4(kd, all(ld::kLn2Hi), logc);
  const __m256d hi = _mm256_add_pd(w, r);
  const __m256d lo = fma4(kd, all(ld::kLn2Lo), _mm256_add_pd(_mm256_sub_pd(w, hi), r));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d r3 = _mm256_mul_pd(r, r2);
  const __m256d p = fma4(fma4(r, all(A[4]), all(A[3])), r2, fma4(r, all(A[2]), all(A[1])));
  const __m256d y = _mm256_add_pd(fma4(r3, p, fma4(r2, all(A[0]), lo)), hi);

  // The library's own: x below the least normal double (zero, subnormal,
  // negative) or not finite.
  const __m256i others = _mm256_andnot_si256(
      near, _mm256_or_si256(_mm256_cmpgt_epi64(all64(0x0010000000000000), ix),
                            _mm256_cmpgt_epi64(ix, all64(0x7fefffffffffffff))));
  return {_mm256_blendv_pd(y, y_near, _mm256_castsi256_pd(near)),
          _mm256_movemask_pd(_mm256_castsi256_pd(others))};
}

RADSIM_LANES Lanes4 exp4(__m256d x) {
  namespace ld = libm_data;
  // exp(x) = 2^(k/128) exp(r), x = k ln 2 / 128 + r, |r| <= ln 2 / 256.
  const __m256d shifted = fma4(x, all(ld::kExpInvLn2N), all(ld::kExpShift));
  const __m256i ki = _mm256_castpd_si256(shifted);
  const __m256d kd = _mm256_sub_pd(shifted, all(ld::kExpShift));
  const __m256d r = fma4(kd, all(ld::kExpNegLn2LoN), fma4(kd, all(ld::kExpNegLn2HiN), x));
  const __m256i twice_j = _mm256_slli_epi64(_mm256_and_si256(ki, all64(0x7f)), 1);
  __m256d tail, entry;
  pairs4(reinterpret_cast<const double*>(ld::kExpTable), twice_j, tail, entry);
  const __m256i sbits = _mm256_add_epi64(_mm256_castpd_si256(entry), _mm256_slli_epi64(ki, 45));
  const double* C = ld::kExpC;
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d t = fma4(fma4(r, all(C[1]), all(C[0])), r2, _mm256_add_pd(tail, r));
  const __m256d tmp = fma4(_mm256_mul_pd(r2, r2), fma4(r, all(C[3]), all(C[2])), t);
  const __m256d scale = _mm256_castsi256_pd(sbits);
  const __m256d y = fma4(scale, tmp, scale);

  // |x| below 2^-54: 1 + x. From 512 on (and inf, NaN): the library's own.
  const __m256i abstop = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), all64(0x7ff));
  const __m256i tiny = _mm256_cmpgt_epi64(all64(0x3c9), abstop);
  const __m256i large = _mm256_cmpgt_epi64(abstop, all64(0x407));
  return {_mm256_blendv_pd(y, _mm256_add_pd(x, all(1.0)), _mm256_castsi256_pd(tiny)),
          _mm256_movemask_pd(_mm256_castsi256_pd(large))};
}

#ifdef __AVX512F__
// The same in eight lanes.
struct Lanes8 {
  __m512d v;
  int others;
};

RADSIM_LANES __m512d fma8(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
RADSIM_LANES __m512d all8(double v) { return _mm512_set1_pd(v); }
RADSIM_LANES __m512i all8_64(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }

RADSIM_LANES void pairs8(const double* base, __m512i twice, __m512d& first, __m512d& second) {
  alignas(64) int64_t at[8];
  _mm512_store_si512(at, twice);
  const auto pair = [&](int a, int b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + at[a])), _mm_loadu_pd(base + at[b]), 1);
  };
  const __m512d lo = _mm512_insertf64x4(_mm512_castpd256_pd512(pair(0, 1)), pair(2, 3), 1);  // f0 s0 f1 s1 ..
  const __m512d hi = _mm512_insertf64x4(_mm512_castpd256_pd512(pair(4, 5)), pair(6, 7), 1);
  first = _mm512_permutex2var_pd(lo, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), hi);
  second = _mm512_permutex2var_pd(lo, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), hi);
}

RADSIM_LANES Lanes8 log8(__m512d x) {
  namespace ld = libm_data;
  const __m512i ix = _mm512_castpd_si512(x);

  const __mmask8 near = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(ix, all8_64(ld::kLogNearLo)),
                                                all8_64(ld::kLogNearHi - ld::kLogNearLo));
  const double* B = ld::kLogB;
  const __m512d r1 = _mm512_sub_pd(x, all8(1.0));
  const __m512d r1_2 = _mm512_mul_pd(r1, r1);
  const __m512d r1_3 = _mm512_mul_pd(r1, r1_2);
  const __m512d p1 = fma8(r1_2, all8(B[3]), fma8(r1, all8(B[2]), all8(B[1])));
  const __m512d p2 = fma8(r1_2, all8(B[6]), fma8(r1, all8(B[5]), all8(B[4])));
  const __m512d p3 = fma8(r1_3, all8(B[10]), fma8(r1_2, all8(B[9]), fma8(r1, all8(B[8]), all8(B[7]))));
  const __m512d poly = fma8(fma8(p3, r1_3, p2), r1_3, p1);
  const __m512d head = _mm512_fnmadd_pd(all8(0x1p27), r1, fma8(r1, all8(0x1p27), r1));
  const __m512d tail = _mm512_sub_pd(r1, head);
  const __m512d head2 = _mm512_mul_pd(head, head);
  const __m512d hi1 = fma8(head2, all8(B[0]), r1);
  __m512d lo1 = fma8(head2, all8(B[0]), _mm512_sub_pd(r1, hi1));
  lo1 = fma8(_mm512_mul_pd(all8(B[0]), tail), _mm512_add_pd(head, r1), lo1);
  const __m512d y_near = _mm512_add_pd(hi1, fma8(poly, r1_3, lo1));

  const __m512i tmp = _mm512_sub_epi64(ix, all8_64(ld::kLogOff));
  const __m512i twice_i = _mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(tmp, 45), all8_64(0x7f)), 1);
  const __m512d kd = _mm512_cvtepi64_pd(_mm512_srai_epi64(tmp, 52));
  const __m512d z = _mm512_castsi512_pd(_mm512_sub_epi64(ix, _mm512_and_si512(tmp, all8_64(0xfff0000000000000))));
  __m512d invc, logc;
  pairs8(&ld::kLogTable[0].invc, twice_i, invc, logc);
  const double* A = ld::kLogA;
  const __m512d r = fma8(z, invc, all8(-1.0));
  const __m512d w = fma8(kd, all8(ld::kLn2Hi), logc);
  const __m512d hi = _mm512_add_pd(w, r);
  const __m512d lo = fma8(kd, all8(ld::kLn2Lo), _mm512_add_pd(_mm512_sub_pd(w, hi), r));
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d r3 = _mm512_mul_pd(r, r2);
  const __m512d p = fma8(fma8(r, all8(A[4]), all8(A[3])), r2, fma8(r, all8(A[2]), all8(A[1])));
  const __m512d y = _mm512_add_pd(fma8(r3, p, fma8(r2, all8(A[0]), lo)), hi);

  const __mmask8 others = static_cast<__mmask8>(
      ~near & (_mm512_cmplt_epi64_mask(ix, all8_64(0x0010000000000000)) |
               _mm512_cmpgt_epi64_mask(ix, all8_64(0x7fefffffffffffff))));
  return {_mm512_mask_blend_pd(near, y, y_near), others};
}

RADSIM_LANES Lanes8 exp8(__m512d x) {
  namespace ld = libm_data;
  const __m512d shifted = fma8(x, all8(ld::kExpInvLn2N), all8(ld::kExpShift));
  const __m512i ki = _mm512_castpd_si512(shifted);
  const __m512d kd = _mm512_sub_pd(shifted, all8(ld::kExpShift));
  const __m512d r = fma8(kd, all8(ld::kExpNegLn2LoN), fma8(kd, all8(ld::kExpNegLn2HiN), x));
  const __m512i twice_j = _mm512_slli_epi64(_mm512_and_si512(ki, all8_64(0x7f)), 1);
  __m512d tail, entry;
  pairs8(reinterpret_cast<const double*>(ld::kExpTable), twice_j, tail, entry);
  const __m512i sbits = _mm512_add_epi64(_mm512_castpd_si512(entry), _mm512_slli_epi64(ki, 45));
  const double* C = ld::kExpC;
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d t = fma8(fma8(r, all8(C[1]), all8(C[0])), r2, _mm512_add_pd(tail, r));
  const __m512d tmp = fma8(_mm512_mul_pd(r2, r2), fma8(r, all8(C[3]), all8(C[2])), t);
  const __m512d scale = _mm512_castsi512_pd(sbits);
  const __m512d y = fma8(scale, tmp, scale);

  const __m512i abstop = _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(x), 52), all8_64(0x7ff));
  const __mmask8 tiny = _mm512_cmplt_epi64_mask(abstop, all8_64(0x3c9));
  const __mmask8 large = _mm512_cmpgt_epi64_mask(abstop, all8_64(0x407));
  return {_mm512_mask_blend_pd(tiny, y, _mm512_add_pd(x, all8(1.0))), large};
}
#endif

#undef RADSIM_LANES

}  // namespace
}  // namespace radsim::gaussian_detail
