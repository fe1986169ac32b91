// The inverse complementary error function, written once as the stages
// between its three library calls (log z, log u, exp), for any value type V
// with IEEE double arithmetic in each lane: a double, or a vector of four
// doubles. Every operation of every stage is the same, in the same order,
// for either type, so a vector evaluates in each lane exactly what the
// scalar evaluates; only std::log and std::exp are called lane by lane by
// the caller.
//
// L supplies what the arithmetic operators do not: L::sqrt (correctly
// rounded, so the same in a vector), L::select(m, a, b) and the mask L::gt1(y)
// of y > 1. Instantiate it only with a type L private to one source file,
// so that code compiled for one instruction set is never shared with another.
#pragma once

// Each stage is expanded where it is used, also without optimisation, so
// that a vector never passes through a call of a function compiled for
// another instruction set.
#define RADSIM_STAGE [[gnu::always_inline]] inline

namespace radsim::dierfc_stages {

// dierfc's argument for a widened uniform u: y = 2 - 2u, product first.
template <class L, class V>
RADSIM_STAGE V argument(V u) { return 2.0 - (u * 2.0); }

// z = y > 1 ? 2 - y : y, the smaller tail; its log comes next.
template <class L, class V>
RADSIM_STAGE V tail(V y) { return L::select(L::gt1(y), 2.0 - y, y); }

// After log z: w = 0.916461398268964 - log z, and u = sqrt(w); log u next.
template <class L, class V>
RADSIM_STAGE V w_of(V log_z) { return 0.916461398268964 - log_z; }
template <class L, class V>
RADSIM_STAGE V root_of(V w) { return L::sqrt(w); }

// After log u: the rational first guess x, then t = c/(x + c) and v = t - 1/2,
// the variable of the refinement polynomial.
template <class L, class V>
struct Guess {
  V x, t, v;
};
template <class L, class V>
RADSIM_STAGE Guess<L, V> guess(V w, V u, V log_u) {
  const V s = (log_u + 0.488826640273108) / w;
  const V t = 1.0 / (u + 0.231729200323405);
  const V x = u * (1.0 - s * (s * 0.124610454613712 + 0.5)) -
              ((((-0.0728846765585675 * t + 0.269999308670029) * t + 0.150689047360223) * t +
                0.116065025341614) * t + 0.499999303439796) * t;
  const V t2 = 3.97886080735226 / (x + 3.97886080735226);
  return {x, t2, t2 - 0.5};
}

// The refinement polynomial of degree 22 at v, by Horner's rule from c22 down.
template <class L, class V>
RADSIM_STAGE V polynomial(V v) {
  V p = 0.0011264809618897792 * v + 0.00010573929962342305;
  p = p * v - 0.003512871461291;
  p = p * v - 0.000771708358954121;
  p = p * v + 0.006856494260745586;
  p = p * v + 0.0033972191036777586;
  p = p * v - 0.011274916933250487;
  p = p * v - 0.01185981170477711;
  p = p * v + 0.014296198869789802;
  p = p * v + 0.03464942077890999;
  p = p * v + 0.002209959270121791;
  p = p * v - 0.07434243572417848;
  p = p * v - 0.1058721779415955;
  p = p * v + 0.014729793833148512;
  p = p * v + 0.3168476385201359;
  p = p * v + 0.7136576358687303;
  p = p * v + 1.0537502497084714;
  p = p * v + 1.2144873077999523;
  p = p * v + 1.1637458193156083;
  p = p * v + 0.956464974744799;
  p = p * v + 0.6862659482740978;
  p = p * v + 0.4343974923314301;
  p = p * v + 0.24404451059319093;
  return p;
}

// The first guess, the polynomial times t, and the argument of the
// exponential.
template <class L, class V>
struct Refine {
  V x, pt, exp_arg;
};
template <class L, class V>
RADSIM_STAGE Refine<L, V> refined(const Guess<L, V>& g, V p) {
  return {g.x, p * g.t, g.x * g.x - 0.12078223763524522};
}
template <class L, class V>
RADSIM_STAGE Refine<L, V> refine(V w, V u, V log_u) {
  const Guess<L, V> g = guess<L, V>(w, u, log_u);
  return refined<L, V>(g, polynomial<L, V>(g.v));
}

// After exp: one Newton-type refinement, and the sign of the upper tail.
template <class L, class V>
RADSIM_STAGE V finish(V y, V z, const Refine<L, V>& r, V e) {
  const V s = r.pt - z * e;
  const V x = r.x + s * (r.x * s + 1.0);
  return L::select(L::gt1(y), -x, x);
}

}  // namespace radsim::dierfc_stages

#undef RADSIM_STAGE
