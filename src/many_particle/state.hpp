// The particles of one trial, and where they start.
//
// Particles are kept in the order they were made: the start entries' in
// order, then every product as it is made. Each has an id, its rank in
// that order, which removal never changes; the arrays are compacted at the
// end of a step, keeping the order, so a particle's index in them grows
// with its id, and every loop over particles visits them in id order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "many_particle/start_entries.hpp"
#include "model/chemistry.hpp"
#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim::mp {

struct Particles {
  std::vector<double> x, y, z;
  std::vector<int32_t> species;
  std::vector<uint32_t> id;
  uint32_t next_id = 0;

  std::size_t size() const { return id.size(); }
  void clear() {
    x.clear();
    y.clear();
    z.clear();
    species.clear();
    id.clear();
    next_id = 0;
  }
  void add(int32_t s, double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
    species.push_back(s);
    id.push_back(next_id++);
  }
  // Removes the particles with gone[i] != 0, keeping the others' order.
  void compact(const std::vector<uint8_t>& gone);
  // The index of the particle of this id, or -1.
  int64_t index_of(uint32_t particle) const;
};

// Places the particles of every start entry of trial `trial`, in the
// entries' order, from the trial's stream: point (count at the position),
// sphere (uniform in the ball, by rejection from its cube: three uniforms a
// try), gaussian (each coordinate normal with rms / sqrt(3) about the
// centre: one deviate each), a Poisson count first when the entry gives a
// mean, a point drawn again (from its first uniform) until it lies in the
// entry's region; ion pairs by the three-particle model's start and the trial's
// event of a start file (start_entries.hpp) from the run's tables; events by
// the pre-chemical stage (start_events.hpp). An ion pair whose electron
// starts within its contact distance of H3O+ reacts at once: the reaction
// is counted in `reactions` and its products placed after the entry's OH.
// Returns the energy the trial's start deposited, in meV: its events' and
// its start files' (0 when no entry gives one).
struct Tables;
int64_t place_start(const Tables& t, int64_t trial, PhiloxStream& s, Particles& p, std::vector<int64_t>& reactions);

// A Poisson number of mean m by inversion, in parts of mean at most 32
// (a sum of Poisson numbers is Poisson): one uniform a part and count.
int64_t poisson(PhiloxStream& s, double m);

// Inside the cylinder (every bound inclusive), and the distance of a point
// from its surface, inside or out.
bool inside(const chem::Cylinder& c, double x, double y, double z);
double surface_distance(const chem::Cylinder& c, double x, double y, double z);

}  // namespace radsim::mp
