#include "many_particle/moves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_chem_main/kernels/kernels.hpp"
#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim::mp {

double onsager_length(const chem::Medium& m, double tau) {
  switch (m.permittivity) {
    case chem::Permittivity::none:
      return 0.0;
    case chem::Permittivity::constant:
      return drift_factor(m.relative_permittivity, 1.0, m.thermal_energy);
    case chem::Permittivity::time_dependent:
      break;
  }
  return drift_factor(eps_rela(tau), 1.0, m.thermal_energy);
}

double drift_cutoff(const chem::Medium& m, double tau) {
  if (!(m.drift_cutoff_error > 0.0)) return std::numeric_limits<double>::infinity();
  return onsager_length(m, tau) / (2.0 * m.drift_cutoff_error);
}

void mobility(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, std::vector<double>& d) {
  const std::size_t n = p.size();
  d.assign(n, 0.0);
  const std::size_t nt = static_cast<std::size_t>(t.ntargets);
  for (std::size_t i = 0; i < n; ++i) {
    if (present[i] == 0) continue;
    const std::size_t s = static_cast<std::size_t>(p.species[i]);
    double di = t.diffusion[s];
    if (di > 0.0) {
      for (std::size_t g = 0; g < nt; ++g) {
        const double slow = t.slowing[s * nt + g];
        if (slow != 1.0 && inside(t.chem.targets[g].shape, p.x[i], p.y[i], p.z[i])) {
          di = di / slow;
          break;
        }
      }
    }
    d[i] = di;
  }
}

namespace {
// The field's sums in integers of 2^10 m^-2: a partner at the floor of
// 0.1 nm gives 1e20 m^-2 times |q_i q_j|, some 2^57 units at four charges,
// and one at a micrometre still 1e12 m^-2, a billion units; a term is held
// within +-2^58 units, so sums of up to 32 terms at their largest cannot
// overflow.
constexpr double kFixedScale = 0x1p-10;
constexpr double kFixedLimit = 0x1p58;
using Wide = int64_t;
Wide fixed(double v) {
  const double scaled = v * kFixedScale;
  return static_cast<Wide>(scaled > kFixedLimit ? kFixedLimit : (scaled < -kFixedLimit ? -kFixedLimit : scaled));
}
}  // namespace

void drift_field(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, double cutoff,
                 CellGrid& grid, DriftScratch& scratch, std::vector<double>& fx, std::vector<double>& fy,
                 std::vector<double>& fz) {
  const std::size_t n = p.size();
  fx.assign(n, 0.0);
  fy.assign(n, 0.0);
  fz.assign(n, 0.0);
  if (!t.any_charged) return;
  std::vector<uint8_t>& include = scratch.include;
  include.resize(n);
  std::size_t charged = 0;
  for (std::size_t i = 0; i < n; ++i) {
    include[i] = present[i] != 0 && t.charged[static_cast<std::size_t>(p.species[i])] != 0 ? 1 : 0;
    charged += include[i];
  }
  if (charged < 2) return;
  grid.build(p.x.data(), p.y.data(), p.z.data(), include.data(), n, cutoff);
  // The sums kept by the cells' order, and the charges in it: the partners'
  // terms then go to places near each other.
  const std::size_t m = grid.size();
  scratch.charge.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    scratch.charge[k] = static_cast<double>(t.charge[static_cast<std::size_t>(p.species[grid.index(k)])]);
  }
  scratch.sx.assign(m, 0);
  scratch.sy.assign(m, 0);
  scratch.sz.assign(m, 0);
  Wide* const sx = scratch.sx.data();
  Wide* const sy = scratch.sy.data();
  Wide* const sz = scratch.sz.data();
  const double* const charge = scratch.charge.data();
  const double floor_sq = kDriftFloor * kDriftFloor;
  // A term is odd in d (fixed() truncates towards zero and clips
  // symmetrically), so the sums do not depend on which of a pair comes
  // first, nor on the order of the pairs.
  grid.visit(cutoff, [&](std::size_t a, std::size_t b, double dx, double dy, double dz, double q) {
    const double r2 = std::max(q, floor_sq);
    const double w = (charge[a] * charge[b]) / (r2 * std::sqrt(r2));
    const Wide cx = fixed(dx * w), cy = fixed(dy * w), cz = fixed(dz * w);
    sx[a] += cx;
    sy[a] += cy;
    sz[a] += cz;
    sx[b] -= cx;
    sy[b] -= cy;
    sz[b] -= cz;
  });
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t i = grid.index(k);
    fx[i] = static_cast<double>(sx[k]) / kFixedScale;
    fy[i] = static_cast<double>(sy[k]) / kFixedScale;
    fz[i] = static_cast<double>(sz[k]) / kFixedScale;
  }
}

double move(Particles& p, const std::vector<uint8_t>& present, const std::vector<double>& d, double dt, double f,
            const std::vector<double>& fx, const std::vector<double>& fy, const std::vector<double>& fz,
            PhiloxStream& s, std::vector<double>& scratch_u, std::vector<double>& scratch_g) {
  const std::size_t n = p.size();
  int moving = 0;
  for (std::size_t i = 0; i < n; ++i) moving += present[i] != 0 && d[i] > 0.0 ? 1 : 0;
  scratch_u.resize(static_cast<std::size_t>(3 * moving));
  scratch_g.resize(scratch_u.size());
  if (moving > 0) {
    s.draw(scratch_u.data(), 3 * moving);
    sample_batch(scratch_u.data(), scratch_g.data(), 3 * moving);
  }
  double most = 0.0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (present[i] == 0 || !(d[i] > 0.0)) continue;
    const double spread = std::sqrt((4.0 * d[i]) * dt);
    const double df = d[i] * f;
    const double mx = scratch_g[k] * spread + df * fx[i];
    const double my = scratch_g[k + 1] * spread + df * fy[i];
    const double mz = scratch_g[k + 2] * spread + df * fz[i];
    k += 3;
    p.x[i] = p.x[i] + mx;
    p.y[i] = p.y[i] + my;
    p.z[i] = p.z[i] + mz;
    most = std::max(most, (mx * mx + my * my) + mz * mz);
  }
  return std::sqrt(most);
}

}  // namespace radsim::mp
