// Groups of N vectors of four doubles for the AVX2 evaluations of the
// Gaussian deviates (gaussian_avx2.cpp, gaussian_fma.cpp): every operation
// is done on the N independently, so the long dependent chains of the
// evaluation (the divisions and the degree-22 polynomial, some 200 cycles
// from the root to the exponential's argument) run N at a time and the
// arithmetic units stay busy. Include only from a file compiled for AVX2;
// everything here has internal linkage, so code compiled for one set of
// instructions is never shared with a file compiled for another.
#pragma once

#include <immintrin.h>

#ifndef __AVX2__
#error "lanes_avx2.hpp is for files compiled with -mavx2"
#endif

namespace radsim::gaussian_detail {
namespace {

// Four doubles; the same vector as __m256d without its aliasing attribute,
// which a template argument cannot carry.
using V4 = double __attribute__((vector_size(32)));

template <int N>
struct VN {
  V4 q[N];
};
template <int N, class F>
[[gnu::always_inline]] inline VN<N> each(F f) {
  VN<N> r;
  // Unrolled at once, so that the operation for the N vectors stays one
  // run of independent instructions (the compiler would otherwise turn the
  // loops of many operations into one loop over the vectors, one long
  // dependent chain after the other).
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) r.q[i] = f(i);
  return r;
}
#define RADSIM_VN_OP(op)                                                                       \
  template <int N>                                                                             \
  [[gnu::always_inline]] inline VN<N> operator op(VN<N> a, VN<N> b) {                          \
    return each<N>([&](int i) { return a.q[i] op b.q[i]; });                                   \
  }                                                                                            \
  template <int N>                                                                             \
  [[gnu::always_inline]] inline VN<N> operator op(VN<N> a, double b) {                         \
    return each<N>([&](int i) { return a.q[i] op b; });                                        \
  }                                                                                            \
  template <int N>                                                                             \
  [[gnu::always_inline]] inline VN<N> operator op(double a, VN<N> b) {                         \
    return each<N>([&](int i) { return a op b.q[i]; });                                        \
  }
RADSIM_VN_OP(+)
RADSIM_VN_OP(-)
RADSIM_VN_OP(*)
RADSIM_VN_OP(/)
#undef RADSIM_VN_OP
template <int N>
[[gnu::always_inline]] inline VN<N> operator-(VN<N> a) {
  return each<N>([&](int i) { return -a.q[i]; });
}

// What dierfc_stages needs beyond the operators.
template <int N>
struct LanesN {
  [[gnu::always_inline]] static VN<N> sqrt(VN<N> v) {  // correctly rounded, like std::sqrt
    return each<N>([&](int i) { return V4(_mm256_sqrt_pd(v.q[i])); });
  }
  [[gnu::always_inline]] static VN<N> gt1(VN<N> y) {
    return each<N>([&](int i) { return V4(_mm256_cmp_pd(y.q[i], _mm256_set1_pd(1.0), _CMP_GT_OQ)); });
  }
  [[gnu::always_inline]] static VN<N> select(VN<N> m, VN<N> a, VN<N> b) {
    return each<N>([&](int i) { return V4(_mm256_blendv_pd(b.q[i], a.q[i], m.q[i])); });
  }
};

template <int N>
[[gnu::always_inline]] inline VN<N> load(const double* p) {
  return each<N>([&](int i) { return V4(_mm256_loadu_pd(p + 4 * i)); });
}
template <int N>
[[gnu::always_inline]] inline void store(double* p, VN<N> v) {
  for (int i = 0; i < N; ++i) _mm256_storeu_pd(p + 4 * i, v.q[i]);
}

}  // namespace
}  // namespace radsim::gaussian_detail
