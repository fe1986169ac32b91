// The pair contacts of a step and the encounters they start.
//
// For every reactive pair of particles present through the step and each
// reaction of their two species, with R the reaction's radius, r_a and r_b
// the pair's distances at the step's start and end and D = D_i + D_j as the
// step applied them:
// - a pair held in an encounter is released when r_a > R + release margin
//   (strictly, by the start-of-step distance, as the three-particle model's
//   rule); one still held after that has no contact;
// - otherwise the pair is in contact when r_a <= R (placed so, or made so
//   by a product), when r_b <= R, or when a uniform v drawn for its move is
//   below the probability that the move touched the sphere between its two
//   ends (the Brownian bridge of a sphere, touch_probability of
//   kernels/path_contact.cpp), drawn only where draws_touch_uniform says a
//   touch can be seen (a b / (D dt) at most -ln of the smallest uniform).
// A pair that draws a touch uniform has a b <= 21.49 D dt, so it lies
// within R + sqrt(21.49 D dt) of contact at one end of its move: the
// candidates are found by cells of the start and of the end positions (any
// superset of those pairs gives the same contacts) and taken in the order
// of their particles' ids and the reaction's index, so the uniforms drawn
// do not depend on the cells.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "many_particle/cells.hpp"
#include "many_particle/state.hpp"
#include "many_particle/tables.hpp"

namespace radsim::mp {

struct Encounter {
  uint32_t a = 0, b = 0;  // particle ids, a < b
  int32_t reaction = 0;
  auto operator<=>(const Encounter&) const = default;
};

// The encounters held, sorted.
class Encounters {
 public:
  void clear() { held_.clear(); }
  bool holds(const Encounter& e) const;
  // Releases every encounter whose pair's start-of-step distance exceeds
  // its radius plus margin, or one of whose particles is gone (x0..z0: the
  // positions at the step's start, of the particles p held then).
  void release(const Tables& t, const Particles& p, const std::vector<double>& x0, const std::vector<double>& y0,
               const std::vector<double>& z0);
  void add(const Encounter& e);
  std::size_t size() const { return held_.size(); }

 private:
  std::vector<Encounter> held_;
};

// A pair's contact in a step, or a pair that draws a touch uniform.
struct Contact {
  uint32_t i = 0, j = 0;  // indices, the lower id first
  int32_t reaction = 0;
  double r_a = 0.0, r_b = 0.0, radius = 0.0, probability = 1.0, d_dt = 0.0;
  bool touch = false;  // draws a touch uniform (else in contact at an end)
  double u = 0.0;      // the reaction uniform (when probability < 1)
  double key = 0.0;    // the order key (when the step has several contacts)
};

// A pair of particles near each other at the step's start: indices i < j,
// q the square of their distance.
struct NearPair {
  uint32_t i = 0, j = 0;
  double q = 0.0;
};

// The candidates of the step, in the order of (id i, id j, reaction): every
// pair of `near` (which holds every pair within the reach of a contact)
// whose two particles are present, that holds no encounter, and that is in
// contact at an end or draws a touch uniform. p: the positions after the
// move; d: each particle's D for the step.
void find_contacts(const Tables& t, const Particles& p, const std::vector<NearPair>& near,
                   const std::vector<uint8_t>& present, const std::vector<double>& d, double dt,
                   const Encounters& held, std::vector<Contact>& out);

}  // namespace radsim::mp
