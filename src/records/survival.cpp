#include "records/survival.hpp"

#include <algorithm>

namespace radsim {

void survival_decrement(Accumulators& acc, int32_t ntrial, int32_t s, int32_t t, bool clamped) {
  const double w = trial_weight(ntrial);
  const int32_t nstep = acc.nstep;
  if (t > nstep) return;  // callers pass steps from 1 on
  double* row = acc.surv.data() + static_cast<std::size_t>(t - 1) * 3 + static_cast<std::size_t>(s - 1);
  const std::size_t n = static_cast<std::size_t>(nstep - t + 1);
  if (clamped) {
    for (std::size_t i = 0; i < n; ++i) row[3 * i] = std::max(0.0, row[3 * i] - w);
  } else {
    for (std::size_t i = 0; i < n; ++i) row[3 * i] = row[3 * i] - w;
  }
}

int fate_slot(int32_t iend) {
  switch (iend) {
    case 0: return 3;
    case 1: return 1;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    default: return 0;
  }
}

void apply_trial(Accumulators& acc, int32_t ntrial, const TrialState& trial) {
  const TrialRecord& rec = trial.record;
  for (int32_t i = 0; i < rec.ndecrements; ++i) {
    const Decrement& d = rec.decrements[static_cast<std::size_t>(i)];
    survival_decrement(acc, ntrial, d.species, d.from_step, d.clamped);
  }
  const double w = trial_weight(ntrial);
  for (int k = 0; k < kSnapshots; ++k) {
    if (rec.bin12[static_cast<std::size_t>(k)] >= 0) acc.rdist_at(2, k + 1, rec.bin12[static_cast<std::size_t>(k)]) += w;
    if (rec.bin13[static_cast<std::size_t>(k)] >= 0) acc.rdist_at(3, k + 1, rec.bin13[static_cast<std::size_t>(k)]) += w;
  }
  if (trial.analyze7.scav_oh == 1) acc.fate[2] += trial_weight(ntrial);
  const int slot = fate_slot(trial.iend);
  if (slot > 0) acc.fate[static_cast<std::size_t>(slot)] += trial_weight(ntrial);
}

}  // namespace radsim
