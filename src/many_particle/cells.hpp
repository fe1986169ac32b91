// Neighbour search by cells: the particles sorted into cubic cells of side
// h, so that the pairs within a distance of at most m h are visited by
// looking at the cells within m of each other, a cost in proportion to the
// particles and their neighbours rather than to the square of their number.
//
// The particles are sorted by cell and their positions copied in that
// order, the cells of a row (along one axis) one after another, so that the
// cells near a cell are a few runs of the sorted particles (five for m = 1:
// its own row, and four rows next to it), each read in sequence. Three
// layouts, chosen by build():
// - dense: the cells of the particles' bounding box in one array, x the
//   row's axis, the particles sorted by a counting sort; a run is found by
//   two reads of the array. Used while the box holds at most kDenseCells
//   cells a particle at a side within kDenseGrowth times the one asked for
//   (the side grows to fit that bound).
// - rows: for sets whose bounding box is mostly empty (a track, clusters
//   far apart): the rows along the box's longest axis, found by their two
//   other coordinates in a table of the box's rows (while it has at most
//   kDenseCells rows a particle) or an open-addressing one, the particles
//   of a row sorted along it; a row's run near a cell is found by pointers
//   that advance along both rows together.
// - sweep: at most kSweepAtMost particles, or a reach of more than 64
//   cells: every pair.
//
// Which pairs a visit finds depends only on the positions and the distance
// asked for: every pair within it, each once, never one beyond it. The
// order in which they are visited follows the cells; the engine never lets
// that order reach a result (it sorts what it draws for, takes minima, and
// sums the drift exactly, moves.hpp).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace radsim::mp {

class CellGrid {
 public:
  // The layout build() uses: its own choice, or one forced (for tests).
  enum class Layout { chosen, dense, rows, sweep };
  void force(Layout l) { layout_ = l; }

  // The most cells of the dense layout, per particle included.
  static constexpr double kDenseCells = 8.0;
  // The most the dense layout grows the side asked for.
  static constexpr double kDenseGrowth = 4.0;
  // The particles a row of the rows layout holds, on average, at least
  // (while its side is within kDenseGrowth times the one asked for).
  static constexpr double kRowParticles = 4.0;
  // So few particles are swept pair by pair.
  static constexpr std::size_t kSweepAtMost = 16;

  // The particles i < n with include[i] != 0 at (x[i], y[i], z[i]), in
  // cells of side h (h not finite or not positive: one sweep).
  void build(const double* x, const double* y, const double* z, const uint8_t* include, std::size_t n, double h);

  double side() const { return h_; }
  Layout layout() const { return built_; }
  std::size_t size() const { return order_.size(); }

  // Calls f(i, j, dx, dy, dz, q) for every pair i < j of included particles
  // with q = dx^2 + dy^2 + dz^2 <= reach^2, d = position i - position j.
  template <class F>
  void pairs(double reach, F&& f) const;

  // The same pairs by their places in the sorted order: f(p, q, dx, dy, dz,
  // q2) with d = position at p - position at q, each pair once, p and q in
  // no fixed order; index(p) is the particle at place p.
  template <class F>
  void visit(double reach, F&& f) const;
  uint32_t index(std::size_t p) const { return order_[p]; }

 private:
  struct Home {  // an occupied cell of the dense layout
    uint32_t key;
    int32_t ix, iy, iz;
  };
  struct Row {  // a row of the rows layout
    int32_t iv = 0, iw = 0;
    uint32_t start = 0, count = 0;
    bool used = false;
  };
  bool build_dense(const double* x, const double* y, const double* z, const uint8_t* include, std::size_t n,
                   std::size_t m, const double* lo, const double* hi, double h);
  void build_rows(const double* const* axes, const uint8_t* include, std::size_t n, std::size_t m,
                  const double* lo, const double* hi);
  std::size_t row_slot(int32_t iv, int32_t iw) const;
  const Row* find_row(int32_t iv, int32_t iw) const;
  void gather(const double* x, const double* y, const double* z);
  template <class V>
  void visit_dense(int32_t m, V&& visit_pair) const;
  template <class V>
  void visit_rows(int32_t m, V&& visit_pair) const;

  Layout layout_ = Layout::chosen;
  Layout built_ = Layout::sweep;
  double h_ = 0.0;
  std::vector<uint32_t> order_;        // particle indices in the sorted order
  std::vector<double> sx_, sy_, sz_;   // their positions in the same order
  std::vector<uint32_t> key_;          // scratch: each particle's cell or row
  // Dense: nx_ ny_ nz_ cells; start_[k] the first of cell k in the sorted
  // order (k = (iz ny + iy) nx + ix, start_[ncells] the end).
  int32_t nx_ = 0, ny_ = 0, nz_ = 0;
  std::vector<uint32_t> start_;
  std::vector<Home> home_;
  // Rows: each sorted place's cell along the row; the table of rows.
  std::vector<int32_t> along_;
  std::vector<Row> rows_;
  std::size_t mask_ = 0;
  int32_t nv_ = 0, nw_ = 0;  // > 0: the rows in a table of nv_ by nw_, not hashed
  std::vector<uint32_t> rows_used_;  // slots of the occupied rows, in the order they were met
  std::vector<uint64_t> sort_;       // scratch: the (cell along the row, index) keys
  std::vector<uint64_t> along_keys_;  // scratch: those keys by row
};

template <class F>
void CellGrid::pairs(double reach, F&& f) const {
  const uint32_t* const order = order_.data();
  // The pair's difference taken from the lower index, as position i -
  // position j.
  visit(reach, [&](std::size_t p, std::size_t q, double dx, double dy, double dz, double d2) {
    if (order[p] < order[q]) {
      f(order[p], order[q], dx, dy, dz, d2);
    } else {
      f(order[q], order[p], -dx, -dy, -dz, d2);
    }
  });
}

template <class F>
void CellGrid::visit(double reach, F&& f) const {
  const double reach_sq = reach * reach;
  const double* const sx = sx_.data();
  const double* const sy = sy_.data();
  const double* const sz = sz_.data();
  const auto visit_pair = [&](std::size_t p, std::size_t q) {
    const double dx = sx[p] - sx[q], dy = sy[p] - sy[q], dz = sz[p] - sz[q];
    const double d2 = (dx * dx + dy * dy) + dz * dz;
    if (d2 <= reach_sq) f(p, q, dx, dy, dz, d2);
  };
  int32_t m = 65;
  if (built_ != Layout::sweep) {
    const double cells = std::ceil(reach / h_);
    m = cells < 1.0 ? 1 : (cells > 64.0 ? 65 : static_cast<int32_t>(cells));
  }
  if (m > 64) {
    const std::size_t n = order_.size();
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) visit_pair(p, q);
    }
  } else if (built_ == Layout::dense) {
    visit_dense(m, visit_pair);
  } else {
    visit_rows(m, visit_pair);
  }
}

template <class V>
void CellGrid::visit_dense(int32_t m, V&& visit_pair) const {
  const uint32_t* const start = start_.data();
  const int32_t nx = nx_, ny = ny_, nz = nz_;
  for (const Home& c : home_) {
    const std::size_t a0 = start[c.key], a1 = start[c.key + 1];
    const int32_t xlo = c.ix - m < 0 ? 0 : c.ix - m, xhi = c.ix + m >= nx ? nx - 1 : c.ix + m;
    // The cell itself and the cells after it in its row: one run.
    const std::size_t row_end = start[c.key - static_cast<uint32_t>(c.ix) + static_cast<uint32_t>(xhi) + 1];
    for (std::size_t p = a0; p < a1; ++p) {
      for (std::size_t q = p + 1; q < row_end; ++q) visit_pair(p, q);
    }
    // The rows after it: (dz, dy) > (0, 0), each the run of cells xlo..xhi.
    for (int32_t dz = 0; dz <= m && c.iz + dz < nz; ++dz) {
      for (int32_t dy = dz == 0 ? 1 : -m; dy <= m; ++dy) {
        const int32_t y = c.iy + dy;
        if (y < 0) continue;
        if (y >= ny) break;
        const uint32_t base = static_cast<uint32_t>(((c.iz + dz) * ny + y) * nx);
        const std::size_t b0 = start[base + static_cast<uint32_t>(xlo)], b1 = start[base + static_cast<uint32_t>(xhi) + 1];
        for (std::size_t p = a0; p < a1; ++p) {
          for (std::size_t q = b0; q < b1; ++q) visit_pair(p, q);
        }
      }
    }
  }
}

template <class V>
void CellGrid::visit_rows(int32_t m, V&& visit_pair) const {
  const int32_t* const along = along_.data();
  for (uint32_t slot : rows_used_) {
    const Row& r = rows_[slot];
    const std::size_t a0 = r.start, a1 = r.start + r.count;
    // Its own row: each place with the places after it within m cells.
    std::size_t e = a0;
    for (std::size_t p = a0; p < a1; ++p) {
      if (e < p + 1) e = p + 1;
      while (e < a1 && along[e] <= along[p] + m) ++e;
      for (std::size_t q = p + 1; q < e; ++q) visit_pair(p, q);
    }
    // The rows after it, (dw, dv) > (0, 0): for each place, the run of the
    // other row's places within m cells along the rows.
    for (int32_t dw = 0; dw <= m; ++dw) {
      for (int32_t dv = dw == 0 ? 1 : -m; dv <= m; ++dv) {
        const Row* o = find_row(r.iv + dv, r.iw + dw);
        if (o == nullptr) continue;
        const std::size_t b1 = o->start + o->count;
        std::size_t lo = o->start, hi = o->start;
        for (std::size_t p = a0; p < a1; ++p) {
          while (lo < b1 && along[lo] < along[p] - m) ++lo;
          if (hi < lo) hi = lo;
          while (hi < b1 && along[hi] <= along[p] + m) ++hi;
          for (std::size_t q = lo; q < hi; ++q) visit_pair(p, q);
        }
      }
    }
  }
}

}  // namespace radsim::mp
