// The particles that can react with a pair partner, by cubic cells of side
// h about the positions where they were made, and by species within each
// cell: every particle within h of a point lies in the 27 cells about that
// point's. Particles are added in the order of their ids, so each cell
// lists the ids of each species in increasing order. Particles that have
// reacted are dropped from a list when it is next looked at and they are
// more than half of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace radsim::irt {

class Grid {
 public:
  // Cells of side h for nspecies species; h not finite or not positive: one cell.
  void reset(double h, int32_t nspecies) {
    cells_.clear();
    nspecies_ = static_cast<std::size_t>(nspecies);
    one_ = !(h > 0.0) || !std::isfinite(h);
    inv_ = one_ ? 0.0 : 1.0 / h;
  }

  void add(uint32_t id, int32_t species, double x, double y, double z) {
    const int32_t cx = coord(x), cy = coord(y), cz = coord(z);
    Cell& cell = cells_[key(cx, cy, cz)];
    if (cell.ids.empty()) {
      cell.x = cx;
      cell.y = cy;
      cell.z = cz;
      cell.ids.resize(nspecies_);
    }
    cell.ids[static_cast<std::size_t>(species)].push_back(id);
  }

  // Calls f(ids) with the id list of the species in each occupied cell of
  // the 27 about (x, y, z)'s; f returns how many of them have reacted
  // (`alive`, by id, says which are still there). Returns how many lists
  // it gave.
  template <class F>
  int around(double x, double y, double z, int32_t species, const std::vector<uint8_t>& alive, F&& f) {
    const int32_t cx = coord(x), cy = coord(y), cz = coord(z);
    int lists = 0;
    const auto visit = [&](Cell& cell) {
      std::vector<uint32_t>& ids = cell.ids[static_cast<std::size_t>(species)];
      if (ids.empty()) return;
      if (f(ids) > ids.size() / 2) {
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](uint32_t i) { return alive[i] == 0; }), ids.end());
      }
      ++lists;
    };
    if (cells_.size() < 27) {
      // Fewer cells than neighbours: each looked at once.
      for (auto& [k, cell] : cells_) {
        (void)k;
        const auto near = [](int32_t a, int32_t b) { return a - b <= 1 && b - a <= 1; };
        if (near(cell.x, cx) && near(cell.y, cy) && near(cell.z, cz)) visit(cell);
      }
      return lists;
    }
    for (int32_t dx = -1; dx <= 1; ++dx) {
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dz = -1; dz <= 1; ++dz) {
          const auto it = cells_.find(key(cx + dx, cy + dy, cz + dz));
          if (it != cells_.end()) visit(it->second);
        }
      }
    }
    return lists;
  }

 private:
  // Cell coordinates held within +-2^20 (clamping keeps neighbours
  // neighbours: it moves no two coordinates further apart).
  static constexpr int32_t kLimit = (1 << 20) - 2;
  int32_t coord(double v) const {
    if (one_) return 0;
    const double c = std::floor(v * inv_);
    return c > kLimit ? kLimit : (c < -kLimit ? -kLimit : static_cast<int32_t>(c));
  }
  static uint64_t key(int32_t x, int32_t y, int32_t z) {
    const auto part = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v + (1 << 20))) & 0x1fffffu; };
    return (part(x) << 42) | (part(y) << 21) | part(z);
  }

  struct Cell {
    int32_t x = 0, y = 0, z = 0;
    std::vector<std::vector<uint32_t>> ids;  // by species
  };
  bool one_ = true;
  double inv_ = 0.0;
  std::size_t nspecies_ = 0;
  std::unordered_map<uint64_t, Cell> cells_;
};

}  // namespace radsim::irt
