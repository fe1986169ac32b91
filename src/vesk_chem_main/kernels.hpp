// The particle kernels of one time step. Each works on the state of one
// trial, reads the run's constant tables and draws from the trial's
// generator; t is the index of the current step.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "records/records.hpp"
#include "vesk_chem_main/deviates.hpp"

namespace radsim {

inline constexpr double kContactDistance = 7.5e-10;     // recombination at step 1 (m)
inline constexpr double kReleaseMargin = 3e-10;         // added to rreact to end an encounter (m)
inline constexpr double kTargetHalfLength = 1.7000000000000001e-09;  // the product 1.7 * 1e-9 (m)
static_assert(kTargetHalfLength == 1.7 * 1e-9);
inline constexpr double kTargetRate1 = 10547785.478769273;  // species 1 in the target (1/s)
inline constexpr double kTargetRate2 = 14096971.633320443;  // species 2 in the target (1/s)

// Cylindrical radius in nm, sqrt(x^2 + y^2) / 1e-9.
inline double cylinder_radius_nm(double x, double y) {
  return std::sqrt(x * x + y * y) / 1e-9;
}

// The largest q = x^2 + y^2 (as a double) whose radius passes R <= 1.0:
// sqrt and the division by 1e-9 are correctly rounded, so R is a
// non-decreasing function of q and R <= 1.0 holds exactly for q up to this
// value. Found once by stepping through the doubles around 1e-18.
double inside_radius_bound();
inline const double kInsideRadiusBound = inside_radius_bound();

// Inside the target: R <= 1 nm and |z| <= 1.7 nm, every bound inclusive,
// with the radius test made on q = x^2 + y^2 against kInsideRadiusBound
// (the same answer as R <= 1.0, without the root and the division); a NaN
// coordinate fails a comparison and so counts as outside.
inline bool inside_target(double x, double y, double z) {
  return x * x + y * y <= kInsideRadiusBound && -kTargetHalfLength <= z && z <= kTargetHalfLength;
}

// Refills the pair table from the current positions.
void fill_pairs(TrialState& tr);

// Step 1: the pair table, and recombination of species 1 and 3 in contact.
void reaction0(const RunTables& tab, TrialState& tr, int32_t t);

// Scavenging of species 2 outside the target (far and mid only).
void scavenging(const RunTables& tab, TrialState& tr, Deviates& g, int32_t t);

// First-order reactions of species 1 and 2 inside the target cylinder.
void geometry(const RunTables& tab, TrialState& tr, Deviates& g, int32_t t);

// Encounter reactions of species 1 with species 2 and 3.
void reaction1(const RunTables& tab, TrialState& tr, Deviates& g, int32_t t);

// Ends the encounter of each pair (1, j) whose start-of-step distance
// exceeds its reaction radius by more than the release margin (strictly).
inline void release_encounters(const RunTables& tab, TrialState& tr) {
  for (int j = 2; j <= 3; ++j) {
    if (tab.rreact[j] + kReleaseMargin < tr.main3.r[1][j]) tr.met[j] = 0;
  }
}

// Relative permittivity of water at time tau (s) after the ionisation.
double eps_rela(double tau);

// Coulomb drift factor e^2 / (4 pi eps0 eps kT) * dt (m^2) at permittivity eps.
double drift_factor(double eps, double dt);

// The drift factor of every step, indexed by step (entries 0 and 1 unused):
// drift_factor(eps_rela(time of step t), dt), the same at step t of every
// trial.
std::vector<double> drift_by_step(int32_t nstep, double dt, double t0);

// Brownian step with the Coulomb drift of the pair 1-3, from tab.drift.
void diffusion(const RunTables& tab, TrialState& tr, Deviates& g, int32_t t);

}  // namespace radsim
