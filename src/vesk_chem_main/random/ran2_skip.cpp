#include "vesk_chem_main/random/ran2_skip.hpp"

#include "vesk_chem_main/random/ran2_fold.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace radsim {

namespace {

// ---------------------------------------------------------------------------
// The two congruential sequences (ran2_fold.hpp).

using namespace ran2_fold;

// A block of 512 draws is computed as 16 lanes of 32 consecutive terms:
// lane l holds terms 32 l + 1 .. 32 l + 32 after the block's start value,
// starting from a^(32 l + 1) x and stepping by the small multiplier a. Term
// t (0-based) of a block sits at entry (t mod 32) * 16 + t div 32 of the
// block's buffer, so one step of all lanes writes 16 adjacent entries.
constexpr int kLanes = 16;
constexpr int kSteps = 32;
constexpr int kBlock = kLanes * kSteps;
constexpr int kGroup = 16;  // draws of the chain per step of the lanes

constexpr std::size_t entry_of(int t) {
  return static_cast<std::size_t>((t % kSteps) * kLanes + t / kSteps);
}

constexpr std::array<uint64_t, kLanes> lane_starts(const Lcg& g) {
  std::array<uint64_t, kLanes> p{};
  uint64_t v = 1;
  for (int t = 1; t <= kBlock; ++t) {
    v = fold_once(v * g.a, g);
    if (t % kSteps == 1) p[static_cast<std::size_t>(t / kSteps)] = v;  // a^(32 l + 1)
  }
  return p;
}
constexpr auto kStart1 = lane_starts(kLcg1);
constexpr auto kStart2 = lane_starts(kLcg2);

// Terms are stored as 64-bit entries; the chain reads their low halves.
using Terms = uint64_t[kBlock];

void fill_scalar(Terms& out, uint64_t x, const Lcg& g, const std::array<uint64_t, kLanes>& start) {
  uint64_t lane[kLanes];
  for (int l = 0; l < kLanes; ++l) lane[l] = fold_twice(start[static_cast<std::size_t>(l)] * x, g);
  for (int s = 0; s < kSteps; ++s) {
    for (int l = 0; l < kLanes; ++l) {
      out[s * kLanes + l] = lane[l];
      lane[l] = fold_once(lane[l] * g.a, g);
    }
  }
}

// ---------------------------------------------------------------------------
// The shuffle chain.
//
// The table is kept twice (entries k and k + 32 equal), so the slot of the
// next draw can be taken straight from the top six bits of the difference
// IV(j) - IDUM2 just formed: those bits, taken mod 32, are a guess of
// IY div 67108862 (the difference is modular, so the wrap of the IY < 1
// fix-up is already in them). The chain is then one load, one subtraction
// and one shift per draw. The differences are kept and the guesses checked
// off the chain; a block with a wrong guess, about one draw in a million,
// runs again from its start with the exact slot.

constexpr uint32_t kCombine = 2147483562;    // first modulus - 1
constexpr uint32_t kSlotDivisor = 67108862;  // 1 + 2147483562 div 32, 2^26 - 2

struct Chain {
  alignas(64) uint32_t T[64];
  uint32_t j;   // slot of the next draw (0..63; the slot is j mod 32)
  uint32_t iy;  // last shuffled value
};

inline uint32_t fix_up(uint32_t x) {
  // IY < 1 adds 2147483562: a mask, not a branch, which the data would
  // make unpredictable.
  const uint32_t below = static_cast<uint32_t>(static_cast<int32_t>(x - 1) >> 31);
  return x + (below & kCombine);
}

// IY div 67108862 for IY in 0..2^31-1: the shift by 26 divides by
// 67108862 + 2, and at most one unit is missing.
inline uint32_t slot_of(uint32_t iy) {
  const uint32_t q = iy >> 26;
  const uint32_t rest = (iy & 0x3ffffffu) + 2 * q;  // iy - q * 67108862
  return q + (rest >= kSlotDivisor ? 1u : 0u);
}

// One draw on the guessed slot, for term K of a group whose terms lie
// kStride entries apart. Written in assembly on x86-64 so that the chain
// stays load, subtract, shift: left to itself the compiler interleaves
// spills of the chain's values.
// The slot is held in a 64-bit register, as the address needs it; the
// 32-bit operations on it clear its upper half.
template <int K, int kStride>
inline void chain_step(uint32_t* T, uint64_t& j, const uint64_t* d1, const uint64_t* d2, uint32_t* xs) {
#if defined(__x86_64__)
  uint32_t x, v;
  asm("movl (%[T],%[j],4), %[x]\n\t"
      "subl %c[off](%[d2]), %[x]\n\t"
      "movl %c[off](%[d1]), %[v]\n\t"
      "movl %[v], (%[T],%[j],4)\n\t"
      "xorl $32, %k[j]\n\t"
      "movl %[v], (%[T],%[j],4)\n\t"
      "movl %[x], %c[xoff](%[xs])\n\t"
      "movl %[x], %k[j]\n\t"
      "shrl $26, %k[j]"
      : [j] "+r"(j), [x] "=&r"(x), [v] "=&r"(v)
      : [T] "r"(T), [d1] "r"(d1), [d2] "r"(d2), [xs] "r"(xs), [off] "i"(K * kStride * 8),
        [xoff] "i"(K * 4)
      : "memory");
#else
  const uint32_t x = T[j] - static_cast<uint32_t>(d2[K * kStride]);
  T[j] = static_cast<uint32_t>(d1[K * kStride]);
  T[j ^ 32u] = static_cast<uint32_t>(d1[K * kStride]);
  xs[K] = x;
  j = x >> 26;
#endif
}

template <int kStride, int... K>
inline void chain_steps(std::integer_sequence<int, K...>, uint32_t* T, uint64_t& j, const uint64_t* d1,
                        const uint64_t* d2, uint32_t* xs) {
  (chain_step<K, kStride>(T, j, d1, d2, xs), ...);
}

// Group g of a block: terms 16 g .. 16 g + 15, all in lane g / 2.
inline void chain_group(Chain& c, uint64_t& j, int g, const Terms& d1, const Terms& d2, uint32_t* xs) {
  const std::size_t first = entry_of(g * kGroup);
  chain_steps<kLanes>(std::make_integer_sequence<int, kGroup>{}, c.T, j, d1 + first, d2 + first,
                      xs + g * kGroup);
}

// A quarter of group g: terms 16 g + 4 q .. 16 g + 4 q + 3.
template <int Q>
inline void chain_quarter(Chain& c, uint64_t& j, int g, const Terms& d1, const Terms& d2, uint32_t* xs) {
  const std::size_t first = entry_of(g * kGroup + 4 * Q);
  chain_steps<kLanes>(std::make_integer_sequence<int, 4>{}, c.T, j, d1 + first, d2 + first,
                      xs + g * kGroup + 4 * Q);
}

inline uint32_t check_scalar(const uint32_t* xs, int n) {
  uint32_t miss = 0;
  for (int i = 0; i < n; ++i) miss |= slot_of(fix_up(xs[i])) ^ ((xs[i] >> 26) & 31u);
  return miss;
}

// The first n draws of a block on exact slots; their differences go to xs.
inline void chain_exact(Chain& c, const Terms& d1, const Terms& d2, int n, uint32_t* xs) {
  uint32_t j = c.j & 31u, iy = c.iy;
  for (int t = 0; t < n; ++t) {
    const uint32_t x = c.T[j] - static_cast<uint32_t>(d2[entry_of(t)]);
    c.T[j] = c.T[j + 32] = static_cast<uint32_t>(d1[entry_of(t)]);
    xs[t] = x;
    iy = fix_up(x);
    j = slot_of(iy);
  }
  c.j = j;
  c.iy = iy;
}

struct Snapshot {
  uint32_t T[32], j, iy;
};
inline Snapshot take(const Chain& c) {
  Snapshot s;
  std::memcpy(s.T, c.T, sizeof s.T);
  s.j = c.j;
  s.iy = c.iy;
  return s;
}
inline void restore(Chain& c, const Snapshot& s) {
  std::memcpy(c.T, s.T, sizeof s.T);
  std::memcpy(c.T + 32, s.T, sizeof s.T);
  c.j = s.j;
  c.iy = s.iy;
}

// The first n draws of a block from the chain state `before`, the guessed
// chain with the check after it; their differences go to xs.
void chain_block(Chain& c, const Terms& d1, const Terms& d2, int n, uint32_t* xs, const Snapshot& before) {
  uint64_t j = c.j;
  int t = 0;
  for (; t + kGroup <= n; t += kGroup) chain_group(c, j, t / kGroup, d1, d2, xs);
  for (; t < n; ++t) {
    const uint32_t x = c.T[j] - static_cast<uint32_t>(d2[entry_of(t)]);
    c.T[j] = c.T[j ^ 32u] = static_cast<uint32_t>(d1[entry_of(t)]);
    xs[t] = x;
    j = x >> 26;
  }
  c.j = static_cast<uint32_t>(j);
  c.iy = fix_up(xs[n - 1]);
  if (check_scalar(xs, n) != 0) [[unlikely]] {
    restore(c, before);
    chain_exact(c, d1, d2, n, xs);
  }
}

// The state after the last of n draws of the block.
inline void finish(uint64_t& x1, uint64_t& x2, const Terms& d1, const Terms& d2, int n) {
  x1 = d1[entry_of(n - 1)];
  x2 = d2[entry_of(n - 1)];
}

// ---------------------------------------------------------------------------
// The scavenging comparison of ran2_skip_steps.
//
// While the watch is open, draw `next` (counted from the start of the
// fast-forward) is the first draw of a step, its scavenging uniform. The
// test u > p of the kernels is IY > bound on the shuffled value, which the
// chain has just formed (xs holds IY before its fix-up); it is made after
// each block, off the chain. The first value above the bound fixes the
// number of draws left.

struct Watch {
  bool open = false;
  uint32_t bound = 0;       // ran2_survive_bound(p_survive)
  uint64_t next = 0;        // the first draw of the next step to compare
  uint64_t stride = 0;      // draws of a step while the test is open
  uint64_t steps = 0;       // steps of the fast-forward
  uint64_t closing = 0;     // draws of the step that removes species 2
  uint64_t per_step = 0;    // draws of every later step
};

// Compares the first draws of the steps among the draws done .. done + cnt
// - 1, whose differences are xs[0 .. cnt). At the first shuffled value
// above the bound the watch closes and the number of draws of the whole
// fast-forward is returned; otherwise 0.
inline uint64_t compare_block(Watch& w, const uint32_t* xs, uint64_t done, int cnt) {
  const uint64_t end = done + static_cast<uint64_t>(cnt);
  uint64_t p = w.next;
  for (; p < end; p += w.stride) {
    if (fix_up(xs[p - done]) > w.bound) [[unlikely]] {
      w.open = false;
      const uint64_t k = p / w.stride;  // the step that removes species 2
      return p + w.closing + (w.steps - k - 1) * w.per_step;
    }
  }
  w.next = p;
  return 0;
}

// The comparison after the first cnt draws of a block (chained from
// `before`, their differences in xs). Once it finds the removal, n becomes
// the total of the fast-forward; if that ends inside the block, the block
// is chained again up to there. Returns the draws of the block that count.
inline int watch_block(Watch& w, Chain& c, const Snapshot& before, const Terms& d1, const Terms& d2,
                       uint32_t* xs, uint64_t done, int cnt, uint64_t& n) {
  const uint64_t total = compare_block(w, xs, done, cnt);
  if (total == 0) return cnt;
  n = total;
  if (total >= done + static_cast<uint64_t>(cnt)) return cnt;
  const int keep = static_cast<int>(total - done);
  restore(c, before);
  chain_exact(c, d1, d2, keep, xs);
  return keep;
}

constexpr uint64_t kPollBlocks = 512;  // blocks between two looks at the cancel flag

// n draws, or with an open watch up to n (the total it finds replaces n);
// returns the draws made.
uint64_t skip_scalar(Chain& c, uint64_t& x1, uint64_t& x2, uint64_t n, Watch& w, const std::atomic<bool>* cancel,
                     bool& cancelled) {
  alignas(64) Terms d1, d2;
  alignas(64) uint32_t xs[kBlock];
  uint64_t done = 0;
  for (uint64_t blocks = 0; done < n; ++blocks) {
    if (cancel && blocks % kPollBlocks == 0 && cancel->load(std::memory_order_relaxed)) {
      cancelled = true;
      return done;
    }
    int cnt = static_cast<int>(std::min<uint64_t>(n - done, kBlock));
    fill_scalar(d1, x1, kLcg1, kStart1);
    fill_scalar(d2, x2, kLcg2, kStart2);
    const Snapshot before = take(c);
    chain_block(c, d1, d2, cnt, xs, before);
    if (w.open) cnt = watch_block(w, c, before, d1, d2, xs, done, cnt, n);
    finish(x1, x2, d1, d2, cnt);
    done += static_cast<uint64_t>(cnt);
  }
  return done;
}

#if defined(__x86_64__)
// ---------------------------------------------------------------------------
// AVX2: the 16 lanes of a sequence in four vectors of four 64-bit lanes.

struct Lanes {
  __m256i v[4];
};

#define RADSIM_AVX2 RADSIM_FOLD_AVX2

// The lanes of the block that follows the term x.
RADSIM_AVX2 void lanes_start(Lanes& s, uint64_t x, const Lcg& g, const std::array<uint64_t, kLanes>& start) {
  const __m256i vx = _mm256_set1_epi64x(static_cast<long long>(x));
  for (int k = 0; k < 4; ++k) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start.data() + 4 * k));
    s.v[k] = fold_twice4(_mm256_mul_epu32(vx, a), g);
  }
}

// Stores step s of lane vector k and advances its lanes by one term.
RADSIM_AVX2 void lane_emit(Lanes& s, int k, Terms& out, int step, const Lcg& g) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(out + step * kLanes + 4 * k), s.v[k]);
  s.v[k] = fold_once4(_mm256_mul_epu32(s.v[k], _mm256_set1_epi64x(static_cast<long long>(g.a))), g);
}

// The guesses of eight draws; lanes with a wrong guess turn nonzero in miss.
RADSIM_AVX2 void check8(const uint32_t* xs, __m256i& miss) {
  const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
  const __m256i below = _mm256_srai_epi32(_mm256_sub_epi32(x, _mm256_set1_epi32(1)), 31);
  const __m256i iy = _mm256_add_epi32(x, _mm256_and_si256(below, _mm256_set1_epi32(static_cast<int>(kCombine))));
  const __m256i q = _mm256_srli_epi32(iy, 26);
  const __m256i rest = _mm256_add_epi32(_mm256_and_si256(iy, _mm256_set1_epi32(0x3ffffff)), _mm256_add_epi32(q, q));
  // q + 1 where rest >= 67108862 (the compare gives -1 there)
  const __m256i slot =
      _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, _mm256_set1_epi32(static_cast<int>(kSlotDivisor - 1))));
  const __m256i guess = _mm256_and_si256(_mm256_srli_epi32(x, 26), _mm256_set1_epi32(31));
  miss = _mm256_or_si256(miss, _mm256_xor_si256(slot, guess));
}

// A quarter of chain group g with a quarter of the vector work beside it:
// step g of one lane vector of each sequence for the next block, and half
// of the check of group g - 1. Spread this finely, the vector work fills the
// gaps of the chain, which is bound by the latency of its load,
// subtraction and shift.
template <int Q>
RADSIM_AVX2 void quarter(Chain& c, uint64_t& j, int g, Lanes& s1, Lanes& s2, Terms& next1, Terms& next2,
                         const Terms& d1, const Terms& d2, uint32_t* xs, __m256i& miss) {
  lane_emit(s1, Q, next1, g, kLcg1);
  lane_emit(s2, Q, next2, g, kLcg2);
  chain_quarter<Q>(c, j, g, d1, d2, xs);
  if (Q % 2 == 1 && g > 0) check8(xs + (g - 1) * kGroup + 8 * (Q / 2), miss);
}

// n draws, or with an open watch up to n, as skip_scalar. The chain of a
// block runs while the terms of the next block are computed and the
// guesses of the previous group are checked.
__attribute__((target("avx2"))) uint64_t skip_avx2(Chain& chain, uint64_t& x1, uint64_t& x2, uint64_t n, Watch& w,
                                                   const std::atomic<bool>* cancel, bool& cancelled) {
  alignas(64) Terms buf1[2], buf2[2];
  alignas(64) uint32_t xs[kBlock];
  Chain c = chain;  // a local table: no other store can alias it
  Lanes s1, s2;
  lanes_start(s1, x1, kLcg1, kStart1);
  lanes_start(s2, x2, kLcg2, kStart2);
  for (int step = 0; step < kSteps; ++step) {
    for (int k = 0; k < 4; ++k) {
      lane_emit(s1, k, buf1[0], step, kLcg1);
      lane_emit(s2, k, buf2[0], step, kLcg2);
    }
  }
  int cur = 0;
  uint64_t done = 0;
  for (uint64_t blocks = 0; done < n; ++blocks) {
    if (cancel && blocks % kPollBlocks == 0 && cancel->load(std::memory_order_relaxed)) {
      _mm256_zeroupper();
      cancelled = true;
      return done;
    }
    const Terms& d1 = buf1[cur];
    const Terms& d2 = buf2[cur];
    if (n - done < static_cast<uint64_t>(kBlock)) {
      // The last, partial block needs no vector work. Clearing the upper
      // halves of the vector registers first matters: left dirty, they
      // slow every later SSE instruction of this thread (the step kernels)
      // several times over.
      _mm256_zeroupper();
      int cnt = static_cast<int>(n - done);
      const Snapshot before = take(c);
      chain_block(c, d1, d2, cnt, xs, before);
      if (w.open) cnt = watch_block(w, c, before, d1, d2, xs, done, cnt, n);
      finish(x1, x2, d1, d2, cnt);
      done += static_cast<uint64_t>(cnt);
      break;
    }
    Terms& next1 = buf1[cur ^ 1];
    Terms& next2 = buf2[cur ^ 1];
    lanes_start(s1, d1[entry_of(kBlock - 1)], kLcg1, kStart1);
    lanes_start(s2, d2[entry_of(kBlock - 1)], kLcg2, kStart2);
    const Snapshot before = take(c);
    __m256i miss = _mm256_setzero_si256();
    uint64_t j = c.j;
    static_assert(kBlock / kGroup == kSteps);
    for (int g = 0; g < kSteps; ++g) {
      quarter<0>(c, j, g, s1, s2, next1, next2, d1, d2, xs, miss);
      quarter<1>(c, j, g, s1, s2, next1, next2, d1, d2, xs, miss);
      quarter<2>(c, j, g, s1, s2, next1, next2, d1, d2, xs, miss);
      quarter<3>(c, j, g, s1, s2, next1, next2, d1, d2, xs, miss);
    }
    check8(xs + kBlock - kGroup, miss);
    check8(xs + kBlock - kGroup + 8, miss);
    c.j = static_cast<uint32_t>(j);
    c.iy = fix_up(xs[kBlock - 1]);
    if (!_mm256_testz_si256(miss, miss)) [[unlikely]] {
      restore(c, before);
      chain_exact(c, d1, d2, kBlock, xs);
    }
    int cnt = kBlock;
    if (w.open) cnt = watch_block(w, c, before, d1, d2, xs, done, cnt, n);
    finish(x1, x2, d1, d2, cnt);
    done += static_cast<uint64_t>(cnt);
    cur ^= 1;
  }
  _mm256_zeroupper();
  chain = c;
  return done;
}
#endif

}  // namespace

bool ran2_skip_has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

namespace {

// A state that is not yet on the two sequences (a seed cell <= 0 asks for
// reseeding) takes its first draw the plain way; after one draw both
// generators are in range for good.
bool on_sequences(const Ran2& g) { return g.idum > 0 && g.IDUM2 >= 0; }

// n draws from a state on the sequences, with the watch if it is open (n
// then its most draws).
bool skip_chain(Ran2& g, uint64_t n, Watch& w, const std::atomic<bool>* cancel, SkipKernel kernel) {
  if (n == 0) return true;
  Chain c;
  for (int k = 0; k < 32; ++k) c.T[k] = c.T[k + 32] = static_cast<uint32_t>(g.IV[static_cast<std::size_t>(k)]);
  c.iy = static_cast<uint32_t>(g.IY);
  c.j = c.iy / kSlotDivisor;
  uint64_t x1 = static_cast<uint32_t>(g.idum), x2 = static_cast<uint32_t>(g.IDUM2);
  bool cancelled = false;
#if defined(__x86_64__)
  if (kernel != SkipKernel::kScalar && ran2_skip_has_avx2()) {
    n = skip_avx2(c, x1, x2, n, w, cancel, cancelled);
  } else {
    n = skip_scalar(c, x1, x2, n, w, cancel, cancelled);
  }
#else
  n = skip_scalar(c, x1, x2, n, w, cancel, cancelled);
#endif
  if (cancelled) return false;
  for (int k = 0; k < 32; ++k) g.IV[static_cast<std::size_t>(k)] = static_cast<int32_t>(c.T[k]);
  g.IY = static_cast<int32_t>(c.iy);  // ran2 forms IY div 67108862 again at its next draw
  g.idum = static_cast<int32_t>(x1);
  g.IDUM2 = static_cast<int32_t>(x2);
  g.draws += n;
  return true;
}

// One step of s drawn call by call; returns whether the test stays open.
bool plain_step(Ran2& g, const StepDraws& s, bool open) {
  uint32_t rest = s.per_step;
  if (open) {
    open = !(static_cast<double>(ran2(g)) > s.p_survive);
    rest = (open ? s.open_per_step : s.closing_per_step) - 1;
  }
  for (uint32_t i = 0; i < rest; ++i) ran2(g);
  return open;
}

}  // namespace

bool ran2_skip(Ran2& g, uint64_t n, const std::atomic<bool>* cancel, SkipKernel kernel) {
  if (kernel == SkipKernel::kPlain) {
    Ran2 w = g;
    for (uint64_t i = 0; i < n; ++i) {
      if (cancel && (i & 0x3ffff) == 0 && cancel->load(std::memory_order_relaxed)) return false;
      ran2(w);
    }
    g = w;
    return true;
  }
  while (n > 0 && !on_sequences(g)) {
    ran2(g);
    --n;
  }
  Watch none;
  return skip_chain(g, n, none, cancel, kernel);
}

uint32_t ran2_survive_bound(double p) {
  // Every value up to lo survives, every value above hi is removed; 0 stands
  // for none surviving (IY is at least 1).
  uint32_t lo = 0, hi = kCombine;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    if (!(static_cast<double>(ran2_output(static_cast<int32_t>(mid))) > p)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

bool ran2_skip_steps(Ran2& g, const StepDraws& s, const std::atomic<bool>* cancel, SkipKernel kernel) {
  if (!s.scavenging_open) return ran2_skip(g, s.steps * s.per_step, cancel, kernel);
  uint64_t steps = s.steps;
  bool open = true;
  if (kernel == SkipKernel::kPlain) {
    Ran2 w = g;
    for (uint64_t k = 0; k < steps; ++k) {
      if (cancel && (k & 0x3fff) == 0 && cancel->load(std::memory_order_relaxed)) return false;
      open = plain_step(w, s, open);
    }
    g = w;
    return true;
  }
  if (steps > 0 && !on_sequences(g)) {
    open = plain_step(g, s, open);
    --steps;
  }
  if (!open) return ran2_skip(g, steps * s.per_step, cancel, kernel);
  Watch w;
  w.open = true;
  w.bound = ran2_survive_bound(s.p_survive);
  w.stride = s.open_per_step;
  w.steps = steps;
  w.closing = s.closing_per_step;
  w.per_step = s.per_step;
  return skip_chain(g, steps * s.open_per_step, w, cancel, kernel);
}

}  // namespace radsim
