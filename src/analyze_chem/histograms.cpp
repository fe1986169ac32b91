#include "analyze_chem/histograms.hpp"

#include <algorithm>

#include "analyze_chem/setup.hpp"
#include "records/numerics.hpp"

namespace radsim {

int32_t find_bin(const std::vector<double>& rbin, int32_t nrbin, double r) {
  // The edges are stored products j * 1.0000000000000002e-10, not exact
  // multiples of the bin width, so the bin is found by comparing with the
  // stored edges (bisection), never by dividing r by the width.
  return find_interval(rbin, nrbin, r);
}

std::vector<int32_t> snapshot_steps(int32_t nstep, double dt, double t0,
                                    const std::array<double, kSnapshots>& times) {
  std::vector<int32_t> steps;
  for (int32_t t = 2; t <= nstep; ++t) {
    const double time = time_of_step(t, dt, t0);
    for (double snapshot : times) {
      if (time == snapshot) {
        steps.push_back(t);
        break;
      }
    }
  }
  return steps;
}

// The model's rule: every pair distance of every trial still running at the
// snapshot is binned, so the pair 1-2 histogram keeps counting after OH is
// scavenged (docs/MODEL.md, "Rules of the model that look surprising").
void analyze(const RunTables& tab, TrialState& tr, int32_t t) {
  const double time = time_of_step(t, tab.analyze2.dt, tab.analyze2.t0);
  for (std::size_t k = 0; k < tab.snapshot_times.size(); ++k) {
    if (time == tab.snapshot_times[k]) {
      tr.record.bin12[k] = find_bin(tab.rbin, tab.nrbin, tr.main3.r[1][2]);
      tr.record.bin13[k] = find_bin(tab.rbin, tab.nrbin, tr.main3.r[1][3]);
    }
  }
}

}  // namespace radsim
