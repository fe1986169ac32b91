// The moves of a step: each particle's mobility as the step finds it, the
// Coulomb drift of every charged pair within the cut-off, and the Brownian
// move.
//
// A particle i moves, per coordinate, by sqrt(4 D_i dt) sample(u) (the
// deviate of variance 1/2, so 2 D_i dt a coordinate) and by the drift
//   D_i f sum_j q_i q_j (r_i - r_j) / r_ij^3,   f = r_c dt,
// r_c = e^2 / (4 pi eps0 eps kT) the Onsager length at the permittivity of
// the step's end time (as the three-particle model's step), D_i divided by
// the slowing of the first target (by index) that holds i at the step's
// start. The drift is the Smoluchowski drift D F / kT of the Coulomb force,
// summed over the charged particles within the cut-off distance of i
// (docs/MANY_PARTICLE.md bounds what it leaves out), from the positions at
// the step's start, and with r_ij taken at least kDriftFloor.
//
// The sum over partners is formed exactly, in 64-bit integers of 2^10
// m^-2 (a relative resolution of 1e-12 or better for partners within a
// micrometre), so its value does not depend on the order the cells give
// the partners in.
#pragma once

#include <cstdint>
#include <vector>

#include "many_particle/cells.hpp"
#include "many_particle/state.hpp"
#include "many_particle/tables.hpp"

namespace radsim::mp {

// The least distance at which a pair's drift is taken (m): two charges
// closer than a tenth of a nanometre drift as if they were that far apart.
inline constexpr double kDriftFloor = 1e-10;

// The Onsager length r_c (m) at time tau (s) after the ionisation; 0
// without a permittivity (no drift).
double onsager_length(const chem::Medium& m, double tau);

// The cut-off distance of the drift at time tau: r_c / (2 drift_cutoff_error),
// infinite without a cut-off.
double drift_cutoff(const chem::Medium& m, double tau);

// Each present particle's diffusion coefficient for the step, slowed inside
// a target as it is at the step's start.
void mobility(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, std::vector<double>& d);

// The drift field of every present charged particle: F_i = sum_j q_i q_j
// (r_i - r_j) / max(r_ij, kDriftFloor)^3 over the present charged j with
// r_ij <= cutoff (m^-2, per coordinate), 0 for the others.
struct DriftScratch {
  std::vector<uint8_t> include;
  std::vector<double> charge;
  std::vector<int64_t> sx, sy, sz;
};
void drift_field(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, double cutoff,
                 CellGrid& grid, DriftScratch& scratch, std::vector<double>& fx, std::vector<double>& fy,
                 std::vector<double>& fz);

// Moves every present particle with D > 0 in id order, three uniforms each
// from the stream: x_i += sqrt(4 D_i dt) g + D_i f F_i. f: r_c dt, 0
// without drift. Returns the largest distance a particle moved.
double move(Particles& p, const std::vector<uint8_t>& present, const std::vector<double>& d, double dt, double f,
            const std::vector<double>& fx, const std::vector<double>& fy, const std::vector<double>& fz,
            PhiloxStream& s, std::vector<double>& scratch_u, std::vector<double>& scratch_g);

}  // namespace radsim::mp
