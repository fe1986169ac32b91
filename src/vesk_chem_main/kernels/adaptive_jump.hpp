// Adaptive stepping's jump: k consecutive time steps covered at once where,
// with a probability of error the plan bounds, none of them could do
// anything but move the particles and make first-order tests
// (docs/ADAPTIVE.md derives every bound).
//
// plan_jump finds the longest such run from step t: no pair comes within
// its reaction radius (the probability that three-dimensional Brownian
// motion reaches a sphere, widened by the most the drift can add), no
// encounter is held across it, no particle crosses the target's surface
// (the reflection principle on the distance to it), and every charged pair
// stays within a distance over which its Coulomb field changes little
// enough that the jump's linearised drift puts the end point within
// drift_error of the jump's Brownian spread of where the k steps would.
// The bounds of a jump of k steps may spend tolerance * k / (nstep - 1), so
// that a whole trial spends at most the tolerance.
//
// jump covers the run: the first-order tests of its steps as the steps of
// their first successes, with the exact per-step probabilities the
// uniforms give (RunTables::Adaptive), and the end point as one Gaussian:
// k steps' Brownian moves with the exact mean and variance of the
// deviates' law (deviate_law.hpp), the drift of every step with its own
// permittivity, and the first-order change of the drift with the
// positions. Its numbers come from the trial's jump numbers
// (jump_numbers.hpp).
#pragma once

#include <cstdint>

#include "records/records.hpp"
#include "vesk_chem_main/random/jump_numbers.hpp"

namespace radsim {

// A jump shorter than this costs more than its single steps.
inline constexpr int32_t kMinJump = 32;
inline constexpr int32_t kMaxJump = int32_t{1} << 24;

struct JumpPlan {
  int32_t k = 0;           // steps t..t+k-1 in one jump; 0: take a single step
  double bound = 0.0;      // the probability of error the jump's bounds allow
  int32_t retry_after = 1; // with k = 0: single steps to take before planning again
};

// The longest jump from step t >= 2, of at most k_cap steps, whose bounds
// fit their share of the tolerance. Fills the pair table with the
// separations at the start of step t.
JumpPlan plan_jump(const RunTables& tab, TrialState& tr, int32_t t, int32_t k_cap);

// Covers steps t..t + k - 1 of a plan (the pair table as plan_jump left
// it): the encounter release, the first-order tests, the end codes and
// the end point. Returns false when the trial ended in them (both species
// reacted in the target), with its record's end step that step.
bool jump(const RunTables& tab, TrialState& tr, JumpNumbers& g, int32_t t, int32_t k);

}  // namespace radsim
