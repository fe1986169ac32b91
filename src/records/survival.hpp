// The survival decrement: one trial's weight removed from a species row.
#pragma once

#include <cstdint>

#include "records/records.hpp"

namespace radsim {

// The weight of one trial, 1.0 / ntrial in double precision.
inline double trial_weight(int32_t ntrial) { return 1.0 / static_cast<double>(ntrial); }

// surv(s, t..nstep) loses one weight each; with clamping each entry becomes
// max(0, entry - w). Nothing changes when t > nstep.
void survival_decrement(Accumulators& acc, int32_t ntrial, int32_t s, int32_t t, bool clamped);

// Applies everything a finished trial recorded: its removals in the order
// they happened, its snapshot bins and its outcome. The kernels never read
// the accumulators, so applying a trial's effects after it ends gives the
// same doubles as applying them while it runs.
void apply_trial(Accumulators& acc, int32_t ntrial, const TrialState& trial);

// The outcome slot of fate that a trial with end code iend counts in.
int fate_slot(int32_t iend);

}  // namespace radsim
