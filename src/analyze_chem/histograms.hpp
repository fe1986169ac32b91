// Distance distributions of the pairs 1-2 and 1-3 at ten snapshot times.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/records.hpp"

namespace radsim {

// Bin b with rbin(b) <= r < rbin(b + 1), b in 0..nrbin-1, or -1 (below the
// first edge, at or above the last one, or NaN).
int32_t find_bin(const std::vector<double>& rbin, int32_t nrbin, double r);

// The steps t = 2..nstep whose time is exactly one of the snapshot times
// (s), in increasing order: the only steps at which analyze changes
// anything. The three programs' times are 5, 30, 50, 100, 300, 500 ps, 1,
// 3, 5 and 10 ns.
std::vector<int32_t> snapshot_steps(int32_t nstep, double dt, double t0,
                                    const std::array<double, kSnapshots>& times);

// At the end of a completed step t: when its time is exactly a snapshot
// time, records the bins of the start-of-step distances r(1,2) and r(1,3).
void analyze(const RunTables& tab, TrialState& tr, int32_t t);

}  // namespace radsim
