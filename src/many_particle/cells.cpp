#include "many_particle/cells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace radsim::mp {

namespace {
// A cell coordinate from the box's low corner: beyond 2^30 cells the cells
// merge at the edge (the pairs found stay the same, only more are looked at).
int32_t cell_of(double v, double origin, double h) {
  const double c = std::floor((v - origin) / h);
  constexpr double kEdge = 1073741824.0;
  if (!(c > 0.0)) return 0;
  if (!(c < kEdge)) return static_cast<int32_t>(kEdge);
  return static_cast<int32_t>(c);
}
}  // namespace

void CellGrid::build(const double* x, const double* y, const double* z, const uint8_t* include, std::size_t n,
                     double h) {
  h_ = h;
  built_ = Layout::sweep;
  order_.clear();
  home_.clear();
  for (uint32_t slot : rows_used_) rows_[slot].used = false;
  rows_used_.clear();
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (include[i] == 0) continue;
    ++m;
    const double v[3] = {x[i], y[i], z[i]};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  bool finite = h > 0.0 && std::isfinite(h);
  for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(lo[k]) && std::isfinite(hi[k]);
  const bool sweep =
      !finite || m < 2 || (layout_ == Layout::chosen ? m <= kSweepAtMost : layout_ == Layout::sweep);
  if (!sweep && layout_ != Layout::rows && build_dense(x, y, z, include, n, m, lo, hi, h)) return;
  if (sweep) {
    for (std::size_t i = 0; i < n; ++i) {
      if (include[i] != 0) order_.push_back(static_cast<uint32_t>(i));
    }
    gather(x, y, z);
    return;
  }
  // Rows along the box's longest axis.
  const double* axes[3] = {x, y, z};
  int32_t u = 0;
  for (int32_t k = 1; k < 3; ++k) {
    if (hi[k] - lo[k] > hi[u] - lo[u]) u = k;
  }
  const double* ordered[3] = {axes[u], axes[(u + 1) % 3], axes[(u + 2) % 3]};
  const double origin[3] = {lo[u], lo[(u + 1) % 3], lo[(u + 2) % 3]};
  const double end[3] = {hi[u], hi[(u + 1) % 3], hi[(u + 2) % 3]};
  build_rows(ordered, include, n, m, origin, end);
  gather(x, y, z);
}

bool CellGrid::build_dense(const double* x, const double* y, const double* z, const uint8_t* include,
                           std::size_t n, std::size_t m, const double* lo, const double* hi, double h) {
  // The side asked for, grown until the box has at most kDenseCells cells a
  // particle; past kDenseGrowth times the side asked for, the set is left to
  // the rows. (Forced, the layout allows a million cells more.)
  const double most = kDenseCells * static_cast<double>(m) + (layout_ == Layout::dense ? 1048576.0 : 64.0);
  const auto cells_at = [&](double side) {
    return ((std::floor((hi[0] - lo[0]) / side) + 1.0) * (std::floor((hi[1] - lo[1]) / side) + 1.0)) *
           (std::floor((hi[2] - lo[2]) / side) + 1.0);
  };
  double side = h;
  if (!(cells_at(side) <= most)) {
    const double volume = ((hi[0] - lo[0] + h) * (hi[1] - lo[1] + h)) * (hi[2] - lo[2] + h);
    side = std::max(h, std::cbrt(volume / most));
    while (!(cells_at(side) <= most) && side <= kDenseGrowth * h) side *= 1.0625;
    if (!(cells_at(side) <= most) || side > kDenseGrowth * h) return false;
  }
  h_ = side;
  built_ = Layout::dense;
  nx_ = static_cast<int32_t>(std::floor((hi[0] - lo[0]) / side)) + 1;
  ny_ = static_cast<int32_t>(std::floor((hi[1] - lo[1]) / side)) + 1;
  nz_ = static_cast<int32_t>(std::floor((hi[2] - lo[2]) / side)) + 1;
  const std::size_t ncells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) * static_cast<std::size_t>(nz_);
  const auto cell = [&](double v, double origin, int32_t count) {
    const double c = (v - origin) / side;
    return !(c >= 1.0) ? 0 : (!(c < static_cast<double>(count)) ? count - 1 : static_cast<int32_t>(c));
  };
  // A counting sort: start_[k + 2] counts cell k, its prefix sums make
  // start_[k + 1] the start of cell k, and filling from those leaves
  // start_[k] the start of cell k.
  start_.assign(ncells + 2, 0);
  key_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (include[i] == 0) continue;
    const uint32_t k = static_cast<uint32_t>(
        (static_cast<std::size_t>(cell(z[i], lo[2], nz_)) * static_cast<std::size_t>(ny_) +
         static_cast<std::size_t>(cell(y[i], lo[1], ny_))) * static_cast<std::size_t>(nx_) +
        static_cast<std::size_t>(cell(x[i], lo[0], nx_)));
    key_[i] = k;
    ++start_[k + 2];
  }
  {
    std::size_t k = 0;
    for (int32_t iz = 0; iz < nz_; ++iz) {
      for (int32_t iy = 0; iy < ny_; ++iy) {
        for (int32_t ix = 0; ix < nx_; ++ix, ++k) {
          if (start_[k + 2] != 0) home_.push_back(Home{static_cast<uint32_t>(k), ix, iy, iz});
          start_[k + 2] += start_[k + 1];
        }
      }
    }
  }
  order_.resize(m);
  for (std::size_t i = 0; i < n; ++i) {
    if (include[i] == 0) continue;
    order_[start_[key_[i] + 1]++] = static_cast<uint32_t>(i);
  }
  gather(x, y, z);
  return true;
}

std::size_t CellGrid::row_slot(int32_t iv, int32_t iw) const {
  if (nv_ > 0) return static_cast<std::size_t>(iw) * static_cast<std::size_t>(nv_) + static_cast<std::size_t>(iv);
  uint64_t k = static_cast<uint32_t>(iv) * 0x9E3779B97F4A7C15ull;
  k ^= static_cast<uint32_t>(iw) * 0xC2B2AE3D27D4EB4Full + (k << 6) + (k >> 2);
  k ^= k >> 29;
  return static_cast<std::size_t>(k) & mask_;
}

const CellGrid::Row* CellGrid::find_row(int32_t iv, int32_t iw) const {
  if (nv_ > 0) {
    if (iv < 0 || iv >= nv_ || iw < 0 || iw >= nw_) return nullptr;
    const Row& r = rows_[static_cast<std::size_t>(iw) * static_cast<std::size_t>(nv_) + static_cast<std::size_t>(iv)];
    return r.used ? &r : nullptr;
  }
  for (std::size_t s = row_slot(iv, iw);; s = (s + 1) & mask_) {
    const Row& r = rows_[s];
    if (!r.used) return nullptr;
    if (r.iv == iv && r.iw == iw) return &r;
  }
}

void CellGrid::build_rows(const double* const* axes, const uint8_t* include, std::size_t n, std::size_t m,
                          const double* lo, const double* hi) {
  built_ = Layout::rows;
  // Rows no thinner than hold kRowParticles particles each on average over
  // the box's section, up to kDenseGrowth times the side asked for: fewer
  // rows to look up in a sparse set.
  {
    const double section = (hi[1] - lo[1] + h_) * (hi[2] - lo[2] + h_);
    const double thick = std::sqrt(section * kRowParticles / static_cast<double>(m));
    if (thick > h_ && std::isfinite(thick)) h_ = std::min(thick, kDenseGrowth * h_);
  }
  // The box's rows in a table while there are few enough of them.
  const double nv = std::floor((hi[1] - lo[1]) / h_) + 1.0, nw = std::floor((hi[2] - lo[2]) / h_) + 1.0;
  std::size_t cap = 16;
  if (nv * nw <= kDenseCells * static_cast<double>(m) + 64.0) {
    nv_ = static_cast<int32_t>(nv);
    nw_ = static_cast<int32_t>(nw);
    cap = static_cast<std::size_t>(nv_) * static_cast<std::size_t>(nw_);
  } else {
    nv_ = nw_ = 0;
    while (cap < 2 * m) cap *= 2;
    mask_ = cap - 1;
  }
  // Every row is unused (build() cleared those of the last build).
  if (rows_.size() < cap) rows_.resize(cap);
  key_.resize(n);
  sort_.resize(n);
  // Count the particles of each row; each particle's key along its row.
  for (std::size_t i = 0; i < n; ++i) {
    if (include[i] == 0) continue;
    const int32_t iv = cell_of(axes[1][i], lo[1], h_), iw = cell_of(axes[2][i], lo[2], h_);
    std::size_t s = row_slot(iv, iw);
    if (nv_ == 0) {
      while (rows_[s].used && !(rows_[s].iv == iv && rows_[s].iw == iw)) s = (s + 1) & mask_;
    }
    Row& r = rows_[s];
    if (!r.used) {
      r = Row{iv, iw, 0, 0, true};
      rows_used_.push_back(static_cast<uint32_t>(s));
    }
    ++r.count;
    key_[i] = static_cast<uint32_t>(s);
    sort_[i] = (static_cast<uint64_t>(cell_of(axes[0][i], lo[0], h_)) << 32) | i;
  }
  uint32_t start = 0;
  for (uint32_t s : rows_used_) {
    rows_[s].start = start;
    start += rows_[s].count;
    rows_[s].count = 0;
  }
  // Placed by row, then each row sorted along its axis (by cell, then
  // index): a row of a few by insertion.
  std::vector<uint64_t>& placed = along_keys_;
  placed.resize(start);
  for (std::size_t i = 0; i < n; ++i) {
    if (include[i] == 0) continue;
    Row& r = rows_[key_[i]];
    placed[r.start + r.count++] = sort_[i];
  }
  order_.resize(start);
  along_.resize(start);
  for (uint32_t s : rows_used_) {
    const Row& r = rows_[s];
    uint64_t* const a = placed.data() + r.start;
    if (r.count > 24) {
      std::sort(a, a + r.count);
    } else {
      for (uint32_t k = 1; k < r.count; ++k) {
        const uint64_t v = a[k];
        uint32_t j = k;
        for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
        a[j] = v;
      }
    }
    for (uint32_t k = 0; k < r.count; ++k) {
      order_[r.start + k] = static_cast<uint32_t>(a[k]);
      along_[r.start + k] = static_cast<int32_t>(a[k] >> 32);
    }
  }
}

void CellGrid::gather(const double* x, const double* y, const double* z) {
  const std::size_t m = order_.size();
  sx_.resize(m);
  sy_.resize(m);
  sz_.resize(m);
  for (std::size_t p = 0; p < m; ++p) {
    sx_[p] = x[order_[p]];
    sy_[p] = y[order_[p]];
    sz_[p] = z[order_[p]];
  }
}

}  // namespace radsim::mp
