// The four-lane evaluation of sample_batch. This file alone is compiled for
// AVX2 (without FMA: every product and sum is rounded on its own, as in the
// scalar code); sample_batch calls it only after checking the processor.
// The library calls stay scalar: each lane's log and exp is the C library's
// std::log and std::exp of that lane's value.
#include <algorithm>
#include <cmath>

#include "vesk_chem_main/random/dierfc_stages.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/lanes_avx2.hpp"

#if defined(__FMA__) || !defined(__AVX2__)
#error "gaussian_avx2.cpp must be compiled with -mavx2 -mno-fma"
#endif

namespace radsim::gaussian_detail {

namespace {
constexpr int kBlock = 72;  // deviates evaluated stage by stage together at most

// out[i] = f(in[i]) for i < n, one library call per lane.
template <double (*F)(double)>
void each_lane(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = F(in[i]);
}
double lib_log(double v) { return std::log(v); }
double lib_exp(double v) { return std::exp(v); }

// A block of n <= kBlock deviates, n a multiple of 4N.
template <int N>
void block(const double* uin, double* out, int n) {
  namespace st = dierfc_stages;
  using L = LanesN<V4, N>;
  using V = VN<V4, N>;
  constexpr int width = 4 * N;
  alignas(32) double z[kBlock], lz[kBlock], w[kBlock], u[kBlock], lu[kBlock], ea[kBlock], e[kBlock];
  st::Refine<L, V> r[kBlock / width];
  for (int i = 0; i < n; i += width) store<V4, N>(z + i, st::tail<L>(st::argument<L>(load<V4, N>(uin + i))));
  each_lane<lib_log>(z, lz, n);
  for (int i = 0; i < n; i += width) {
    const V wi = st::w_of<L>(load<V4, N>(lz + i));
    store<V4, N>(w + i, wi);
    store<V4, N>(u + i, st::root_of<L>(wi));
  }
  each_lane<lib_log>(u, lu, n);
  for (int i = 0; i < n; i += width) {
    auto& ri = r[i / width];
    ri = st::refine<L, V>(load<V4, N>(w + i), load<V4, N>(u + i), load<V4, N>(lu + i));
    store<V4, N>(ea + i, ri.exp_arg);
  }
  each_lane<lib_exp>(ea, e, n);
  for (int i = 0; i < n; i += width) {
    const V y = st::argument<L>(load<V4, N>(uin + i));
    store<V4, N>(out + i, st::finish<L, V>(y, load<V4, N>(z + i), r[i / width], load<V4, N>(e + i)));
  }
}

// Up to kBlock deviates: in vectors of 4N, the last one padded with a
// valid uniform.
template <int N>
void padded_block(const double* u, double* out, int m) {
  constexpr int width = 4 * N;
  if (m % width == 0) {
    block<N>(u, out, m);
    return;
  }
  alignas(32) double pu[kBlock] = {}, po[kBlock];
  const int padded = (m + width - 1) / width * width;
  std::fill(std::copy(u, u + m, pu), pu + padded, 0.5);
  block<N>(pu, po, padded);
  std::copy(po, po + m, out);
}
}  // namespace

void sample_batch_avx2(const double* u, double* out, int n) {
  while (n > 0) {
    const int m = std::min(n, kBlock);
    padded_block<3>(u, out, m);
    u += m;
    out += m;
    n -= m;
  }
}

}  // namespace radsim::gaussian_detail
