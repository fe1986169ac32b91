// The four-lane evaluation of sample_batch. This file alone is compiled for
// AVX2 (without FMA: every product and sum is rounded on its own, as in the
// scalar code); sample_batch calls it only after checking the processor.
// The library calls stay scalar: each lane's log and exp is the C library's
// std::log and std::exp of that lane's value.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "vesk_chem_main/dierfc_stages.hpp"
#include "vesk_chem_main/gaussian.hpp"

#if defined(__FMA__) || !defined(__AVX2__)
#error "gaussian_avx2.cpp must be compiled with -mavx2 -mno-fma"
#endif

namespace radsim::gaussian_detail {

namespace {
// Four doubles; the same vector as __m256d without its aliasing attribute,
// which a template argument cannot carry.
using V4 = double __attribute__((vector_size(32)));

struct Lanes4 {
  static V4 sqrt(V4 v) { return _mm256_sqrt_pd(v); }  // correctly rounded, like std::sqrt
  static V4 gt1(V4 y) { return _mm256_cmp_pd(y, _mm256_set1_pd(1.0), _CMP_GT_OQ); }
  static V4 select(V4 m, V4 a, V4 b) { return _mm256_blendv_pd(b, a, m); }
};

constexpr int kBlock = 64;  // deviates evaluated stage by stage together

// out[i] = f(in[i]) for i < n, one library call per lane.
template <double (*F)(double)>
void each_lane(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = F(in[i]);
}
double lib_log(double v) { return std::log(v); }
double lib_exp(double v) { return std::exp(v); }

// A block of n <= kBlock deviates, n a multiple of 4.
void block(const double* uin, double* out, int n) {
  namespace st = dierfc_stages;
  using R = st::Refine<Lanes4, V4>;
  alignas(32) double z[kBlock], lz[kBlock], w[kBlock], u[kBlock], lu[kBlock], ea[kBlock], e[kBlock];
  R r[kBlock / 4];
  for (int i = 0; i < n; i += 4) {
    const V4 y = st::argument<Lanes4>(V4(_mm256_loadu_pd(uin + i)));
    _mm256_store_pd(z + i, st::tail<Lanes4>(y));
  }
  each_lane<lib_log>(z, lz, n);
  for (int i = 0; i < n; i += 4) {
    const V4 wi = st::w_of<Lanes4>(V4(_mm256_load_pd(lz + i)));
    _mm256_store_pd(w + i, wi);
    _mm256_store_pd(u + i, st::root_of<Lanes4>(wi));
  }
  each_lane<lib_log>(u, lu, n);
  for (int i = 0; i < n; i += 4) {
    r[i / 4] = st::refine<Lanes4, V4>(_mm256_load_pd(w + i), _mm256_load_pd(u + i), _mm256_load_pd(lu + i));
    _mm256_store_pd(ea + i, r[i / 4].exp_arg);
  }
  each_lane<lib_exp>(ea, e, n);
  for (int i = 0; i < n; i += 4) {
    const V4 y = st::argument<Lanes4>(V4(_mm256_loadu_pd(uin + i)));
    _mm256_storeu_pd(out + i, st::finish<Lanes4, V4>(y, _mm256_load_pd(z + i), r[i / 4], _mm256_load_pd(e + i)));
  }
}
}  // namespace

void sample_batch_avx2(const double* u, double* out, int n) {
  while (n > 0) {
    const int m = std::min(n, kBlock);
    if (m % 4 == 0) {
      block(u, out, m);
    } else {  // pad to whole vectors with a valid uniform
      alignas(32) double pu[kBlock], po[kBlock];
      const int padded = (m + 3) & ~3;
      std::fill(std::copy(u, u + m, pu), pu + padded, 0.5);
      block(pu, po, padded);
      std::copy(po, po + m, out);
    }
    u += m;
    out += m;
    n -= m;
  }
}

}  // namespace radsim::gaussian_detail
