#include "irt/laws.hpp"

#include <algorithm>
#include <boost/math/special_functions/erf.hpp>
#include <cmath>

#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim::irt {

namespace {

constexpr double kSqrtPi = 1.7724538509055160273;
constexpr double kEps = std::numeric_limits<double>::epsilon();

}  // namespace

double erfcx(double x) {
  if (x < 26.0) {
    // exp(x^2) with x^2 = hi + lo split exactly, so that the rounding of
    // x^2 (up to 676 here) does not reach the result: exp(hi + lo) =
    // exp(hi) (1 + lo) to the last bit, |lo| being below an ulp of hi.
    const double hi = x * x;
    const double lo = std::fma(x, x, -hi);
    return (std::exp(hi) * std::erfc(x)) * (1.0 + lo);
  }
  // The asymptotic series erfcx(x) = (1 / (x sqrt(pi))) sum_k (-1)^k
  // (2k - 1)!! / (2 x^2)^k: from x = 26 its terms fall by 1352 and more
  // each, so a few give every digit.
  const double h = 1.0 / (2.0 * (x * x));
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 12; ++k) {
    term = -term * (static_cast<double>(2 * k - 1) * h);
    sum = sum + term;
    if (std::fabs(term) < 1e-17) break;
  }
  return sum / (x * kSqrtPi);
}

double one_minus_erfcx(double x) {
  if (x >= 0.5) return 1.0 - erfcx(x);
  // erfcx(x) = sum_n (-x)^n / Gamma(n / 2 + 1), so 1 - erfcx(x) =
  // 2 x / sqrt(pi) - x^2 + 4 x^3 / (3 sqrt(pi)) - ...; for x < 1/2 the
  // terms fall fast, and the first is the largest.
  double c_odd = 2.0 / kSqrtPi, c_even = 1.0;  // 1 / Gamma(n / 2 + 1) for n = 1, 2
  double power = x, sum = 0.0;
  for (int n = 1; n < 80; n += 2) {
    const double odd = c_odd * power;
    power = power * x;
    const double even = c_even * power;
    power = power * x;
    sum = sum + (odd - even);
    if (odd < 1e-18 * sum) break;
    c_odd = c_odd / (0.5 * static_cast<double>(n + 2));
    c_even = c_even / (0.5 * static_cast<double>(n + 3));
  }
  return sum;
}

double erfcx_root(double w, double v) {
  if (!(w > 0.0)) return 0.0;
  if (!(v > 0.0)) return kNever;
  // 2 / (sqrt(pi) (x + sqrt(x^2 + 2))) < erfcx(x) <= 2 / (sqrt(pi) (x +
  // sqrt(x^2 + 4 / pi))) (Abramowitz and Stegun 7.1.13): with a = 2 /
  // (sqrt(pi) v), the root lies between (a^2 - 2) / (2a) and (a^2 - 4/pi) / (2a).
  const double a = 2.0 / (kSqrtPi * v);
  double lo = std::max(0.0, (a * a - 2.0) / (2.0 * a));
  double hi = (a * a - 4.0 / M_PI) / (2.0 * a);
  hi = hi * (1.0 + 4.0 * kEps) + 1e-300;
  // f increasing in x, zero at the root: 1 - erfcx(x) - w where w keeps
  // its digits (w <= 1/2), else 1 / erfcx(x) - 1 / v (nearly x sqrt(pi)
  // for large x). f' from erfcx'(x) = 2 x erfcx(x) - 2 / sqrt(pi).
  const bool small = w <= 0.5;
  const auto f = [&](double x, double& slope) {
    const double e = erfcx(x);
    const double d = 2.0 / kSqrtPi - 2.0 * x * e;  // -erfcx'(x)
    if (small) {
      slope = d;
      return one_minus_erfcx(x) - w;
    }
    slope = d / (e * e);
    return 1.0 / e - 1.0 / v;
  };
  double x = 0.5 * (lo + hi);
  for (int it = 0; it < 200; ++it) {
    double slope = 0.0;
    const double fx = f(x, slope);
    if (fx == 0.0) return x;
    if (fx > 0.0) {
      hi = x;
    } else {
      lo = x;
    }
    double next = slope > 0.0 ? x - fx / slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - x) <= 2.0 * kEps * x || hi - lo <= 2.0 * kEps * hi) return next;
    x = next;
  }
  return x;
}

double effective_distance(double l, double r) {
  if (l == 0.0) return r;
  return l / std::expm1(l / r);
}

double meeting_probability(double radius, double r0, double c) {
  if (r0 <= radius) return 1.0;
  if (!(c > 0.0)) return 0.0;
  return (radius / r0) * std::erfc((r0 - radius) / std::sqrt(4.0 * c));
}

double radiation_probability(double radius, double r0, double alpha, double phi, double c) {
  if (!(alpha < kNever)) return phi * meeting_probability(radius, r0, c);
  if (!(c > 0.0)) return 0.0;
  const double gap = r0 > radius ? r0 - radius : 0.0;
  const double y = gap / std::sqrt(4.0 * c);
  const double z = y + alpha * std::sqrt(c);
  const double near = r0 > radius ? radius / r0 : 1.0;
  return near * phi * (std::erfc(y) - std::exp(-(y * y)) * erfcx(z));
}

double meeting_clock(double radius, double r0, double u) {
  if (!(radius > 0.0)) return kNever;
  if (!(r0 > radius)) return 0.0;
  const double q = (u * r0) / radius;  // uniform on (0, r0 / R): a meeting when below 1
  if (!(q < 1.0)) return kNever;
  const double x = boost::math::erfc_inv(q);
  if (!(x > 0.0)) return kNever;
  const double half = (r0 - radius) / (2.0 * x);
  return half * half;
}

double contact_clock(double alpha, double phi, double u) {
  if (!(u < phi)) return kNever;
  if (!(alpha < kNever)) return 0.0;
  const double x = erfcx_root(u / phi, (phi - u) / phi);
  if (!(x < kNever)) return kNever;
  const double y = x / alpha;
  return y * y;
}

double spread_distance(double r, double c, PhiloxStream& s) {
  // sample() has variance 1/2: sqrt(4 c) sample(u) has 2 c per axis.
  const double k = std::sqrt(4.0 * c);
  const double gx = k * sample(s.next()), gy = k * sample(s.next()), gz = k * sample(s.next());
  const double z = r + gz;
  return std::sqrt((gx * gx + gy * gy) + z * z);
}

double exponential_time(double t, double rate, double u) {
  if (!(rate > 0.0)) return kNever;
  return t + (-std::log(u)) / rate;
}

PairLaw make_pair_law(int32_t reaction, double radius, double diffusion, double probability, double margin,
                      double onsager) {
  PairLaw L;
  L.reaction = reaction;
  L.radius = radius;
  L.diffusion = diffusion;
  L.probability = probability;
  L.release = radius + (margin > 0.0 ? margin : 0.0);
  L.onsager = onsager;
  L.radius_eff = effective_distance(onsager, radius);
  if (probability >= 1.0) {
    L.phi = 1.0;
    L.alpha = kNever;
    return L;
  }
  const double back = L.release > radius ? L.radius_eff / effective_distance(onsager, L.release) : 1.0;
  L.phi = probability / (1.0 - (1.0 - probability) * back);
  L.alpha = L.phi < 1.0 ? 1.0 / (L.radius_eff * (1.0 - L.phi)) : kNever;
  return L;
}

double cutoff_distance(const PairLaw& L, double c, double eps) {
  if (!(eps > 0.0)) return kNever;
  if (!(c > 0.0) || !(L.radius_eff > 0.0)) return L.radius;
  const auto bound = [&](double r) {
    return meeting_probability(L.radius_eff, effective_distance(L.onsager, r), c);
  };
  if (bound(L.radius * (1.0 + 1e-12)) < eps) return L.radius;
  double lo = L.radius, hi = L.radius + std::sqrt(4.0 * c);
  while (!(bound(hi) < eps)) {
    lo = hi;
    hi = L.radius + 2.0 * (hi - L.radius);
    if (!(hi < 1e3)) return kNever;  // a kilometre: no cut-off is worth having
  }
  // The bound falls with r: bisect to a part in 1e12, keeping bound(hi) < eps.
  while (hi - lo > 1e-12 * hi) {
    const double mid = 0.5 * (lo + hi);
    if (bound(mid) < eps) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

namespace {

double from_distance(const PairLaw& L, double r, double t, double t_end, PhiloxStream& s);

// The pair meets R at t_meet: it reacts then, or after its time from contact.
double after_meeting(const PairLaw& L, double t_meet, double t_end, PhiloxStream& s) {
  if (!(t_meet <= t_end)) return kNever;
  if (L.phi >= 1.0) return t_meet;
  const double c = contact_clock(L.alpha, L.phi, s.next());
  if (!(c < kNever)) return kNever;
  const double t = t_meet + c / L.diffusion;
  return t <= t_end ? t : kNever;
}

// A pair within R at t: it reacts at once with its probability, or starts
// an encounter that releases it at R + m.
double in_contact(const PairLaw& L, double t, double t_end, PhiloxStream& s) {
  if (L.probability >= 1.0) return t;
  if (s.next() < L.probability) return t;
  if (!(L.diffusion > 0.0)) return kNever;
  if (!(L.release > L.radius)) return t;  // no margin: phi = 1, the encounter reacts at once
  return from_distance(L, L.release, t, t_end, s);
}

double from_distance(const PairLaw& L, double r, double t, double t_end, PhiloxStream& s) {
  if (r <= L.radius) return in_contact(L, t, t_end, s);
  if (!(L.diffusion > 0.0)) return kNever;
  const double u = s.next();
  if (L.onsager != 0.0) {
    // r_eff(r) >= r when the pair attracts and >= r - l/2 when it repels
    // (x / (e^x - 1) >= 1 - x/2): below that, no meeting, whatever r_eff is.
    const double below = L.onsager < 0.0 ? r : r - 0.5 * L.onsager;
    if (below > 0.0 && u * below >= L.radius_eff) return kNever;
  }
  const double c = meeting_clock(L.radius_eff, effective_distance(L.onsager, r), u);
  if (!(c < kNever)) return kNever;
  return after_meeting(L, t + c / L.diffusion, t_end, s);
}

}  // namespace

double pair_time(const PairLaw& L, double r0, double c1, double t_ref, double t_end, PhiloxStream& s, Spread spread) {
  if (!(t_ref <= t_end)) return kNever;
  double r1 = r0;
  if (c1 > 0.0) {
    if (spread == Spread::by_meeting && L.onsager == 0.0 && r0 > L.radius) {
      // The separation diffuses with D_older for clock c1, then with S: a
      // Brownian motion on the clock c1 + S (t - t_ref), whose first
      // meeting of the sphere is drawn first.
      const double c = meeting_clock(L.radius, r0, s.next());
      if (!(c < kNever)) return kNever;
      if (c > c1) return after_meeting(L, t_ref + (c - c1) / L.diffusion, t_end, s);
      r1 = spread_distance(L.radius, c1 - c, s);
    } else {
      r1 = spread_distance(r0, c1, s);
    }
  }
  return from_distance(L, r1, t_ref, t_end, s);
}

}  // namespace radsim::irt
