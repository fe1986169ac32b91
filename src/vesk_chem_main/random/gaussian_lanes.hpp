// The Gaussian deviates wholly in vector lanes: the stages of dierfc as the
// scalar code has them (dierfc_stages.hpp), and between them log and exp
// evaluated in the lanes as the C library evaluates them
// (log_exp_lanes.hpp), so that nothing leaves the registers and no library
// call is made. Written once for a vector of four doubles (gaussian_fma.cpp,
// AVX2 and FMA) and one of eight (gaussian_avx512.cpp); include it from
// those files alone. The stages' own products and sums stay unfused
// (-ffp-contract=off): the only fused multiply-adds are those the library's
// log and exp make.
#pragma once

#include <algorithm>
#include <cmath>

#include "vesk_chem_main/random/dierfc_stages.hpp"
#include "vesk_chem_main/random/lanes_avx2.hpp"
#include "vesk_chem_main/random/log_exp_lanes.hpp"

namespace radsim::gaussian_detail {
namespace {

[[gnu::always_inline]] inline Lanes4 lanes_log(V4 x) { return log4(__m256d(x)); }
[[gnu::always_inline]] inline Lanes4 lanes_exp(V4 x) { return exp4(__m256d(x)); }
#ifdef __AVX512F__
[[gnu::always_inline]] inline Lanes8 lanes_log(V8 x) { return log8(__m512d(x)); }
[[gnu::always_inline]] inline Lanes8 lanes_exp(V8 x) { return exp8(__m512d(x)); }
#endif

// f of each lane of `in` the lanes left to the library (bits of `others`),
// the lanes' own results `v` in the others.
template <double (*F)(double), class V>
[[gnu::noinline]] V library_lanes(V in, V v, int others) {
  alignas(64) double a[kLanes<V>], b[kLanes<V>];
  lane_store(a, in);
  lane_store(b, v);
  for (int k = 0; k < kLanes<V>; ++k) {
    if ((others >> k) & 1) b[k] = F(a[k]);
  }
  V r;
  lane_load(r, b);
  return r;
}
inline double lib_log(double v) { return std::log(v); }
inline double lib_exp(double v) { return std::exp(v); }

template <class V, int N>
[[gnu::always_inline]] inline VN<V, N> log_n(VN<V, N> x) {
  return each<V, N>([&](int i) {
    const auto r = lanes_log(x.q[i]);
    return r.others == 0 ? V(r.v) : library_lanes<lib_log>(x.q[i], V(r.v), r.others);
  });
}
template <class V, int N>
[[gnu::always_inline]] inline VN<V, N> exp_n(VN<V, N> x) {
  return each<V, N>([&](int i) {
    const auto r = lanes_exp(x.q[i]);
    return r.others == 0 ? V(r.v) : library_lanes<lib_exp>(x.q[i], V(r.v), r.others);
  });
}

// A block of deviates is evaluated stage by stage, each stage for all of
// them before the next, so that the independent chains of many deviates
// overlap: the evaluation of one deviate is a single chain of some 300
// cycles (two logarithms, a root, three divisions, the degree-22 Horner
// polynomial, an exponential), far longer than the processor's window of
// instructions in flight. Each stage takes N vectors at a time, then the
// vectors left one at a time.
constexpr int kBlock = 72;  // deviates of a block at most: nine steps' worth, 9 or 18 vectors

struct Block {
  alignas(64) double z[kBlock], w[kBlock], u[kBlock], x[kBlock], t[kBlock], v[kBlock], p[kBlock];
};

// y, its tail z, w = c - log z and its root u.
template <class V, int N>
[[gnu::always_inline]] inline void roots(const double* uin, Block& b, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<V, N>;
  const VN<V, N> z = st::tail<L>(st::argument<L>(load<V, N>(uin + i)));
  const VN<V, N> w = st::w_of<L>(log_n<V, N>(z));
  store<V, N>(b.z + i, z);
  store<V, N>(b.w + i, w);
  store<V, N>(b.u + i, st::root_of<L>(w));
}

// log u and the first guess.
template <class V, int N>
[[gnu::always_inline]] inline void guesses(Block& b, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<V, N>;
  const VN<V, N> u = load<V, N>(b.u + i);
  const st::Guess<L, VN<V, N>> g = st::guess<L, VN<V, N>>(load<V, N>(b.w + i), u, log_n<V, N>(u));
  store<V, N>(b.x + i, g.x);
  store<V, N>(b.t + i, g.t);
  store<V, N>(b.v + i, g.v);
}

template <class V, int N>
[[gnu::always_inline]] inline void polynomials(Block& b, int i) {
  store<V, N>(b.p + i, dierfc_stages::polynomial<LanesN<V, N>, VN<V, N>>(load<V, N>(b.v + i)));
}

// The exponential and the refinement.
template <class V, int N>
[[gnu::always_inline]] inline void finished(const double* uin, const Block& b, double* out, int i) {
  namespace st = dierfc_stages;
  using L = LanesN<V, N>;
  using W = VN<V, N>;
  const st::Guess<L, W> g{load<V, N>(b.x + i), load<V, N>(b.t + i), load<V, N>(b.v + i)};
  const st::Refine<L, W> r = st::refined<L, W>(g, load<V, N>(b.p + i));
  const W y = st::argument<L>(load<V, N>(uin + i));
  store<V, N>(out + i, st::finish<L, W>(y, load<V, N>(b.z + i), r, exp_n<V, N>(r.exp_arg)));
}

// Runs a stage over the vectors of n deviates: N vectors at a time, then
// the rest as one group of fewer. stage<M>(i) takes the M vectors from
// deviate i on.
template <int N, class Stage>
[[gnu::always_inline]] inline void over(int n, int lanes, Stage stage) {
  int i = 0;
  for (; i + N * lanes <= n; i += N * lanes) stage.template operator()<N>(i);
  if constexpr (N > 1) {
    if (i < n) {
      if ((n - i) / lanes == N - 1) {
        stage.template operator()<N - 1>(i);
      } else {
        over<N - 1>(n - i, lanes, [&]<int M>(int j) { stage.template operator()<M>(i + j); });
      }
    }
  }
}

// Vectors at a time in each stage.
template <class V>
struct Widths;
template <>
struct Widths<V4> {
  static constexpr int roots = 3, guesses = 3, polynomials = 9, finished = 3;
};
#ifdef __AVX512F__
template <>
struct Widths<V8> {
  static constexpr int roots = 3, guesses = 3, polynomials = 5, finished = 3;
};
#endif

// n <= kBlock deviates, n a multiple of the lanes.
template <class V>
void block(const double* uin, double* out, int n) {
  using Wd = Widths<V>;
  constexpr int lanes = kLanes<V>;
  Block b;
  over<Wd::roots>(n, lanes, [&]<int M>(int i) { roots<V, M>(uin, b, i); });
  over<Wd::guesses>(n, lanes, [&]<int M>(int i) { guesses<V, M>(b, i); });
  over<Wd::polynomials>(n, lanes, [&]<int M>(int i) { polynomials<V, M>(b, i); });
  over<Wd::finished>(n, lanes, [&]<int M>(int i) { finished<V, M>(uin, b, out, i); });
}

// out[i] = sample(u[i]) for i < n.
template <class V>
void sample_lanes(const double* u, double* out, int n) {
  constexpr int lanes = kLanes<V>;
  for (; n >= kBlock; n -= kBlock, u += kBlock, out += kBlock) block<V>(u, out, kBlock);
  if (n % lanes != 0) {  // the last few, padded with a valid uniform
    alignas(64) double pu[kBlock], po[kBlock];
    const int padded = (n + lanes - 1) / lanes * lanes;
    std::fill(std::copy(u, u + n, pu), pu + padded, 0.5);
    block<V>(pu, po, padded);
    std::copy(po, po + n, out);
  } else if (n > 0) {
    block<V>(u, out, n);
  }
}

// log or exp of n values, a vector at a time, for tests.
template <class V, bool Log>
void log_or_exp(const double* x, double* out, int n) {
  constexpr int lanes = kLanes<V>;
  for (int i = 0; i < n; i += lanes) {
    alignas(64) double a[lanes], b[lanes];
    std::fill(a, a + lanes, Log ? 1.0 : 0.0);
    const int m = std::min(n, i + lanes) - i;
    std::copy(x + i, x + i + m, a);
    store<V, 1>(b, Log ? log_n<V, 1>(load<V, 1>(a)) : exp_n<V, 1>(load<V, 1>(a)));
    std::copy(b, b + m, out + i);
  }
}

}  // namespace
}  // namespace radsim::gaussian_detail
