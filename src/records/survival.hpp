// The survival decrement and the accumulation of finished trials.
//
// Every count a trial adds to an accumulator is one weight w = 1.0/ntrial,
// and every entry of a row only ever receives that same w, so its value is a
// function of how many it received:
//
// - A histogram bin or outcome slot that received n weights holds g(n), w
//   added n times to 0.0 one addition at a time, whatever the trials were.
// - A survival entry that received k removals holds f(k), w subtracted k
//   times from 1.0 one subtraction at a time, as long as no clamp at 0 acted
//   on it. A clamped subtraction is max(0.0, v - w); it differs from v - w
//   only when v - w < 0. Subtracting a positive w never raises a value, so
//   f is non-increasing, and an entry that has seen k <= K removals has
//   passed only through f(1) .. f(k) >= f(K). While f(K) >= 0 for the
//   species' total K of removals, no clamp can have acted on any entry of
//   its row, clamped and unclamped removals give the same doubles, and
//   their order does not matter.
//
// So trials are counted: a removal of species s from step t adds 1 to the
// difference array at (s, t), bins and slots count their trials, and
// finish_accumulators forms f and g once at the end. A species whose next
// removals would take its total to a count with f < 0 (more removals than
// about ntrial) leaves the counts: its row is formed as doubles at that
// point and every later removal is applied entry by entry, in trial order,
// clamped or not, by survival_decrement. A run in which a row goes negative
// or is held at 0 gets exactly the doubles of removal-by-removal updates.
#pragma once

#include <cstdint>

#include "records/records.hpp"

namespace radsim {

// The weight of one trial, 1.0 / ntrial in double precision.
inline double trial_weight(int32_t ntrial) { return 1.0 / static_cast<double>(ntrial); }

// Sizes the accumulators for nstep steps: surv = 1, histograms and outcomes
// 0, no trial counted.
void init_accumulators(Accumulators& acc, int32_t nstep, int32_t nrbin);

// surv(s, t..nstep) loses one weight each; with clamping each entry becomes
// max(0, entry - w). Nothing changes when t > nstep. Works on the doubles of
// surv directly: the exact path for a row that has left the counts.
void survival_decrement(Accumulators& acc, int32_t ntrial, int32_t s, int32_t t, bool clamped);

// Adds a finished trial: its removals in the order they happened, its
// snapshot bins and its outcome. Trials must be added one at a time in trial
// order. The kernels never read the accumulators, so adding a trial's
// effects after it ends gives the same doubles as applying them while it
// runs.
void apply_trial(Accumulators& acc, int32_t ntrial, const TrialState& trial);

// The cells of rdist_count and the slots of fate_count that a finished
// trial counts in, once each: what apply_trial adds besides the removals,
// and what a record of trials counts without accumulators.
struct TrialCells {
  std::array<uint32_t, 2 * kSnapshots> bins{};
  int32_t nbins = 0;
  std::array<int32_t, 2> slots{};
  int32_t nslots = 0;
};
TrialCells cells_of(const TrialState& trial);

// The removals of one trial alone, in the order they happened: the part of
// apply_trial that depends on the order of trials (a row that meets the
// clamp at 0 is updated removal by removal).
void apply_removals(Accumulators& acc, int32_t ntrial, const Decrement* removals, int32_t n);

// Forms surv, rdist and fate from the counts. Call before reading them; it
// may be called again after more trials (it recomputes from the counts).
// One pass over the survival table and the histograms.
void finish_accumulators(Accumulators& acc, int32_t ntrial);


}  // namespace radsim
