// Groups of N vectors of doubles for the vector evaluations of the Gaussian
// deviates (gaussian_avx2.cpp, gaussian_lanes.hpp): four lanes in AVX2, and
// eight in AVX-512 where the file is compiled for it. Every operation is
// done on the N independently, so the long dependent chains of the
// evaluation (the divisions and the degree-22 polynomial, some 200 cycles
// from the root to the exponential's argument) run N at a time and the
// arithmetic units stay busy. Include only from a file compiled for AVX2 (or
// AVX-512); everything here has internal linkage, so code compiled for one
// set of instructions is never shared with a file compiled for another.
#pragma once

#include <immintrin.h>

#ifndef __AVX2__
#error "lanes_avx2.hpp is for files compiled with -mavx2"
#endif

namespace radsim::gaussian_detail {
namespace {

// Four and eight doubles; the same vectors as __m256d and __m512d without
// their aliasing attribute, which a template argument cannot carry.
using V4 = double __attribute__((vector_size(32)));
#ifdef __AVX512F__
using V8 = double __attribute__((vector_size(64)));
#endif

// What the stages need beyond the operators, for each vector: the
// correctly rounded root (like std::sqrt), the mask of y > 1, a choice by
// mask, and unaligned loads and stores.
[[gnu::always_inline]] inline V4 lane_sqrt(V4 v) { return V4(_mm256_sqrt_pd(__m256d(v))); }
[[gnu::always_inline]] inline __m256d lane_gt1(V4 y) { return _mm256_cmp_pd(__m256d(y), _mm256_set1_pd(1.0), _CMP_GT_OQ); }
[[gnu::always_inline]] inline V4 lane_select(__m256d m, V4 a, V4 b) {
  return V4(_mm256_blendv_pd(__m256d(b), __m256d(a), m));
}
[[gnu::always_inline]] inline void lane_load(V4& v, const double* p) { v = V4(_mm256_loadu_pd(p)); }
[[gnu::always_inline]] inline void lane_store(double* p, V4 v) { _mm256_storeu_pd(p, __m256d(v)); }
#ifdef __AVX512F__
[[gnu::always_inline]] inline V8 lane_sqrt(V8 v) { return V8(_mm512_sqrt_pd(__m512d(v))); }
[[gnu::always_inline]] inline __mmask8 lane_gt1(V8 y) {
  return _mm512_cmp_pd_mask(__m512d(y), _mm512_set1_pd(1.0), _CMP_GT_OQ);
}
[[gnu::always_inline]] inline V8 lane_select(__mmask8 m, V8 a, V8 b) {
  return V8(_mm512_mask_blend_pd(m, __m512d(b), __m512d(a)));
}
[[gnu::always_inline]] inline void lane_load(V8& v, const double* p) { v = V8(_mm512_loadu_pd(p)); }
[[gnu::always_inline]] inline void lane_store(double* p, V8 v) { _mm512_storeu_pd(p, __m512d(v)); }
#endif

template <class V>
inline constexpr int kLanes = sizeof(V) / sizeof(double);

template <class V, int N>
struct VN {
  V q[N];
};
template <class V, int N, class F>
[[gnu::always_inline]] inline VN<V, N> each(F f) {
  VN<V, N> r;
  // Unrolled at once, so that the operation for the N vectors stays one
  // run of independent instructions.
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) r.q[i] = f(i);
  return r;
}
#define RADSIM_VN_OP(op)                                                                       \
  template <class V, int N>                                                                    \
  [[gnu::always_inline]] inline VN<V, N> operator op(VN<V, N> a, VN<V, N> b) {                 \
    return each<V, N>([&](int i) { return a.q[i] op b.q[i]; });                                \
  }                                                                                            \
  template <class V, int N>                                                                    \
  [[gnu::always_inline]] inline VN<V, N> operator op(VN<V, N> a, double b) {                   \
    return each<V, N>([&](int i) { return a.q[i] op b; });                                     \
  }                                                                                            \
  template <class V, int N>                                                                    \
  [[gnu::always_inline]] inline VN<V, N> operator op(double a, VN<V, N> b) {                   \
    return each<V, N>([&](int i) { return a op b.q[i]; });                                     \
  }
RADSIM_VN_OP(+)
RADSIM_VN_OP(-)
RADSIM_VN_OP(*)
RADSIM_VN_OP(/)
#undef RADSIM_VN_OP
template <class V, int N>
[[gnu::always_inline]] inline VN<V, N> operator-(VN<V, N> a) {
  return each<V, N>([&](int i) { return -a.q[i]; });
}

// N masks, one per vector.
template <class V, int N>
struct MaskN {
  decltype(lane_gt1(V{})) q[N];
};

// The L of dierfc_stages.
template <class V, int N>
struct LanesN {
  [[gnu::always_inline]] static VN<V, N> sqrt(VN<V, N> v) {
    return each<V, N>([&](int i) { return lane_sqrt(v.q[i]); });
  }
  [[gnu::always_inline]] static MaskN<V, N> gt1(VN<V, N> y) {
    MaskN<V, N> m;
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) m.q[i] = lane_gt1(y.q[i]);
    return m;
  }
  [[gnu::always_inline]] static VN<V, N> select(MaskN<V, N> m, VN<V, N> a, VN<V, N> b) {
    return each<V, N>([&](int i) { return lane_select(m.q[i], a.q[i], b.q[i]); });
  }
};

template <class V, int N>
[[gnu::always_inline]] inline VN<V, N> load(const double* p) {
  return each<V, N>([&](int i) {
    V v;
    lane_load(v, p + kLanes<V> * i);
    return v;
  });
}
template <class V, int N>
[[gnu::always_inline]] inline void store(double* p, VN<V, N> v) {
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) lane_store(p + kLanes<V> * i, v.q[i]);
}

}  // namespace
}  // namespace radsim::gaussian_detail
