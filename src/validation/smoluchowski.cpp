#include "validation/smoluchowski.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace radsim::validation {

namespace {

// B(x) = x / (e^x - 1), 1 at x = 0.
double bernoulli(double x) {
  if (std::abs(x) < 1e-12) return 1.0 - 0.5 * x;
  return x / std::expm1(x);
}

struct Grid {
  std::vector<double> r;       // r[0] = R (absorbing), r[1..n] unknowns
  std::vector<double> volume;  // volume / (4 pi) of the cell of node i (index 0 unused)
  std::vector<double> gap;     // gap[i] = 1/r[i] - 1/r[i+1], i = 0..n-1 (n with absorbing outer)
  std::size_t start = 0;       // index of the node at r0
  std::size_t n = 0;           // unknowns
};

Grid make_grid(const SmoluchowskiPair& pair, double outer, const SmoluchowskiResolution& res) {
  const double lo = pair.reaction_radius;
  const double r0 = pair.start_radius;
  const int m = res.cells_to_start;
  const double h = (r0 - lo) / m;
  Grid g;
  g.r.reserve(static_cast<std::size_t>(4 * m + 1000));
  for (int i = 0; i < m; ++i) g.r.push_back(lo + i * h);
  g.r.push_back(r0);
  g.start = g.r.size() - 1;
  // Beyond r0 each spacing is (1 + 4 / m) times the last: refining m
  // splits each spacing in two, near enough.
  const double growth = 1.0 + 4.0 / m;
  double step = h;
  while (g.r.back() < outer) {
    step *= growth;
    g.r.push_back(std::min(g.r.back() + step, outer));
    if (outer - g.r.back() < 0.5 * step) g.r.back() = outer;
  }
  const std::size_t last = g.r.size() - 1;
  g.n = pair.absorbing_outer ? last - 1 : last;
  g.volume.assign(g.n + 1, 0.0);
  for (std::size_t i = 1; i <= g.n; ++i) {
    const double a = 0.5 * (g.r[i - 1] + g.r[i]);
    const double b = i < last ? 0.5 * (g.r[i] + g.r[i + 1]) : g.r[i];
    g.volume[i] = (b * b * b - a * a * a) / 3.0;
  }
  const std::size_t gaps = pair.absorbing_outer ? g.n + 1 : g.n;
  g.gap.resize(gaps);
  for (std::size_t i = 0; i < gaps; ++i) g.gap[i] = 1.0 / g.r[i] - 1.0 / g.r[i + 1];
  return g;
}

// The three diagonals of the operator A (net outflow of each cell per unit
// density) at Onsager radius rc: (A p)_i = F_{i+1/2} - F_{i-1/2}.
struct Operator {
  std::vector<double> lower, diag, upper;  // index i = 1..n; lower[1], upper[n] unused
  double inner_out = 0;                    // flux into R per unit p_1: -F_{1/2} / p_1
};

void form_operator(const Grid& g, double d, double rc, Operator& op) {
  const std::size_t n = g.n;
  op.lower.assign(n + 1, 0.0);
  op.diag.assign(n + 1, 0.0);
  op.upper.assign(n + 1, 0.0);
  for (std::size_t i = 0; i < g.gap.size(); ++i) {
    // F_{i+1/2} = c (B(x) p_i - B(-x) p_{i+1}), between nodes i and i + 1.
    const double c = d / g.gap[i];
    const double x = rc * g.gap[i];
    const double out = c * bernoulli(x);    // coefficient of p_i
    const double in = c * bernoulli(-x);    // coefficient of p_{i+1}
    if (i >= 1) {  // node i loses F_{i+1/2}
      op.diag[i] += out;
      if (i + 1 <= n) op.upper[i] -= in;
    }
    if (i + 1 <= n) {  // node i + 1 gains F_{i+1/2}
      op.diag[i + 1] += in;
      if (i >= 1) op.lower[i + 1] -= out;
    }
    if (i == 0) op.inner_out = in;
  }
}

}  // namespace

std::vector<double> smoluchowski_reacted_fraction(const SmoluchowskiPair& pair,
                                                  const std::vector<double>& times,
                                                  const SmoluchowskiResolution& res) {
  if (!(pair.start_radius > pair.reaction_radius) || !(pair.reaction_radius > 0) ||
      !(pair.diffusion > 0) || res.cells_to_start < 1 || !(res.steps_per_efold > 0)) {
    throw std::invalid_argument("smoluchowski: needs D > 0, 0 < R < r0 and a positive resolution");
  }
  std::vector<double> out(times.size(), 0.0);
  if (times.empty()) return out;
  std::vector<std::size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return times[a] < times[b]; });
  const double t_end = times[order.back()];
  const double d = pair.diffusion;
  double outer = pair.outer_radius;
  if (outer <= 0) outer = pair.start_radius + 10.0 * std::sqrt(4.0 * d * t_end) + 1e-9;
  if (!(outer > pair.start_radius)) throw std::invalid_argument("smoluchowski: outer radius inside r0");

  const Grid g = make_grid(pair, outer, res);
  const std::size_t n = g.n;
  std::vector<double> p(n + 1, 0.0);
  p[g.start] = 1.0 / g.volume[g.start];

  // The first step resolves the spreading of the delta over a few cells.
  const double h = (pair.start_radius - pair.reaction_radius) / res.cells_to_start;
  const double first_step = 0.25 * h * h / d / (res.steps_per_efold / 400.0);

  Operator now, next;
  double tau = 0;
  form_operator(g, d, pair.onsager_radius(tau), now);
  double flux_now = now.inner_out * p[1];
  double reacted = 0;
  std::vector<double> rhs(n + 1), cp(n + 1), dp(n + 1);
  std::size_t k = 0;
  while (k < order.size() && times[order[k]] <= 0) out[order[k++]] = 0.0;
  while (k < order.size()) {
    const double target = times[order[k]];
    double step = std::max(tau / res.steps_per_efold, first_step);
    bool lands = false;
    if (tau + step >= target) {
      step = target - tau;
      lands = true;
    }
    const double tau_next = lands ? target : tau + step;
    form_operator(g, d, pair.onsager_radius(tau_next), next);
    // (V / step + A_next / 2) p_next = (V / step - A_now / 2) p.
    for (std::size_t i = 1; i <= n; ++i) {
      double a = now.diag[i] * p[i];
      if (i > 1) a += now.lower[i] * p[i - 1];
      if (i < n) a += now.upper[i] * p[i + 1];
      rhs[i] = g.volume[i] / step * p[i] - 0.5 * a;
    }
    // Thomas algorithm on the tridiagonal system.
    for (std::size_t i = 1; i <= n; ++i) {
      const double lo = i > 1 ? 0.5 * next.lower[i] : 0.0;
      const double di = g.volume[i] / step + 0.5 * next.diag[i] - (i > 1 ? lo * cp[i - 1] : 0.0);
      const double up = i < n ? 0.5 * next.upper[i] : 0.0;
      cp[i] = up / di;
      dp[i] = (rhs[i] - (i > 1 ? lo * dp[i - 1] : 0.0)) / di;
    }
    p[n] = dp[n];
    for (std::size_t i = n - 1; i >= 1; --i) p[i] = dp[i] - cp[i] * p[i + 1];
    const double flux_next = next.inner_out * p[1];
    reacted += 0.5 * step * (flux_now + flux_next);
    flux_now = flux_next;
    std::swap(now, next);
    tau = tau_next;
    while (lands && k < order.size() && times[order[k]] <= tau) out[order[k++]] = reacted;
  }
  return out;
}

}  // namespace radsim::validation
