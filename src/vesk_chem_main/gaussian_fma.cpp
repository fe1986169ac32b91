// The Gaussian deviates wholly in vector lanes: the stages of dierfc as in
// gaussian_avx2.cpp, and between them log and exp evaluated in the lanes as
// the C library evaluates them (log_exp_lanes.hpp), so nothing leaves the
// registers and no library call is made. Compiled with -mavx2 -mfma; the
// stages' own products and sums stay unfused (-ffp-contract=off), the only
// fused multiply-adds being those the library's log and exp make.
#include <algorithm>
#include <cmath>

#include "vesk_chem_main/dierfc_stages.hpp"
#include "vesk_chem_main/gaussian.hpp"
#include "vesk_chem_main/lanes_avx2.hpp"
#include "vesk_chem_main/log_exp_lanes.hpp"

namespace radsim::gaussian_detail {

namespace {

// f of each lane of v the lanes left to the library (bits of `others`).
template <double (*F)(double)>
[[gnu::noinline]] V4 library_lanes(V4 in, V4 v, int others) {
  alignas(32) double a[4], b[4];
  _mm256_store_pd(a, __m256d(in));
  _mm256_store_pd(b, __m256d(v));
  for (int k = 0; k < 4; ++k) {
    if ((others >> k) & 1) b[k] = F(a[k]);
  }
  return V4(_mm256_load_pd(b));
}
double lib_log(double v) { return std::log(v); }
double lib_exp(double v) { return std::exp(v); }

template <int N>
[[gnu::always_inline]] inline VN<N> log_n(VN<N> x) {
  return each<N>([&](int i) {
    const Lanes4 r = log4(__m256d(x.q[i]));
    return r.others == 0 ? V4(r.v) : library_lanes<lib_log>(x.q[i], V4(r.v), r.others);
  });
}
template <int N>
[[gnu::always_inline]] inline VN<N> exp_n(VN<N> x) {
  return each<N>([&](int i) {
    const Lanes4 r = exp4(__m256d(x.q[i]));
    return r.others == 0 ? V4(r.v) : library_lanes<lib_exp>(x.q[i], V4(r.v), r.others);
  });
}

// A block of deviates is evaluated stage by stage, each stage for all of
// them before the next, so that the independent chains of many deviates
// overlap: the evaluation of one deviate is a single chain of some 300
// cycles (two logarithms, a root, three divisions, the degree-22 Horner
// polynomial, an exponential), far longer than the processor's window of
// instructions in flight. Each stage takes N vectors at a time, then the
// vectors left one at a time.
constexpr int kBlock = 72;  // deviates of a block at most

struct Block {
  alignas(32) double z[kBlock], w[kBlock], u[kBlock], x[kBlock], t[kBlock], v[kBlock], p[kBlock];
};

// y, its tail z, w = c - log z and its root u.
template <int N>
[[gnu::always_inline]] inline void roots(const double* uin, Block& b, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<N>;
  const VN<N> z = st::tail<L>(st::argument<L>(load<N>(uin + i)));
  const VN<N> w = st::w_of<L>(log_n<N>(z));
  store<N>(b.z + i, z);
  store<N>(b.w + i, w);
  store<N>(b.u + i, st::root_of<L>(w));
}

// log u and the first guess.
template <int N>
[[gnu::always_inline]] inline void guesses(Block& b, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<N>;
  const VN<N> u = load<N>(b.u + i);
  const st::Guess<L, VN<N>> g = st::guess<L, VN<N>>(load<N>(b.w + i), u, log_n<N>(u));
  store<N>(b.x + i, g.x);
  store<N>(b.t + i, g.t);
  store<N>(b.v + i, g.v);
}

template <int N>
[[gnu::always_inline]] inline void polynomials(Block& b, int i) {
  store<N>(b.p + i, dierfc_stages::polynomial<LanesN<N>, VN<N>>(load<N>(b.v + i)));
}

// The exponential and the refinement.
template <int N>
[[gnu::always_inline]] inline void finished(const double* uin, const Block& b, double* out, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<N>;
  using V = VN<N>;
  const st::Guess<L, V> g{load<N>(b.x + i), load<N>(b.t + i), load<N>(b.v + i)};
  const st::Refine<L, V> r = st::refined<L, V>(g, load<N>(b.p + i));
  const V y = st::argument<L>(load<N>(uin + i));
  store<N>(out + i, st::finish<L, V>(y, load<N>(b.z + i), r, exp_n<N>(r.exp_arg)));
}

constexpr int kRoots = 3, kGuesses = 3, kPolynomials = 6, kFinished = 3;  // vectors at a time

// n <= kBlock deviates, n a multiple of 4.
void block(const double* uin, double* out, int n) {
  Block b;
  int i = 0;
  for (; i + 4 * kRoots <= n; i += 4 * kRoots) roots<kRoots>(uin, b, i);
  for (; i < n; i += 4) roots<1>(uin, b, i);
  for (i = 0; i + 4 * kGuesses <= n; i += 4 * kGuesses) guesses<kGuesses>(b, i);
  for (; i < n; i += 4) guesses<1>(b, i);
  for (i = 0; i + 4 * kPolynomials <= n; i += 4 * kPolynomials) polynomials<kPolynomials>(b, i);
  for (; i + 12 <= n; i += 12) polynomials<3>(b, i);
  for (; i < n; i += 4) polynomials<1>(b, i);
  for (i = 0; i + 4 * kFinished <= n; i += 4 * kFinished) finished<kFinished>(uin, b, out, i);
  for (; i < n; i += 4) finished<1>(uin, b, out, i);
}
}  // namespace

void sample_batch_fma(const double* u, double* out, int n) {
  for (; n >= kBlock; n -= kBlock, u += kBlock, out += kBlock) block(u, out, kBlock);
  if (n % 4 != 0) {  // the last few, padded with a valid uniform
    alignas(32) double pu[kBlock], po[kBlock];
    const int padded = (n + 3) / 4 * 4;
    std::fill(std::copy(u, u + n, pu), pu + padded, 0.5);
    block(pu, po, padded);
    std::copy(po, po + n, out);
  } else if (n > 0) {
    block(u, out, n);
  }
}

void log_lanes(const double* x, double* out, int n) {
  for (int i = 0; i < n; i += 4) {
    alignas(32) double a[4] = {1.0, 1.0, 1.0, 1.0}, b[4];
    std::copy(x + i, x + std::min(n, i + 4), a);
    store<1>(b, log_n<1>(load<1>(a)));
    std::copy(b, b + (std::min(n, i + 4) - i), out + i);
  }
}

void exp_lanes(const double* x, double* out, int n) {
  for (int i = 0; i < n; i += 4) {
    alignas(32) double a[4] = {}, b[4];
    std::copy(x + i, x + std::min(n, i + 4), a);
    store<1>(b, exp_n<1>(load<1>(a)));
    std::copy(b, b + (std::min(n, i + 4) - i), out + i);
  }
}

}  // namespace radsim::gaussian_detail
