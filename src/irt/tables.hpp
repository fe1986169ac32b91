// What independent reaction times keep constant over a run, formed once
// from the many-particle engine's tables of the same chemistry: the law of
// every pair reaction of every pair of species (laws.hpp), its cut-off
// distance, and the Onsager length of the medium.
#pragma once

#include <string>
#include <vector>

#include "irt/laws.hpp"
#include "many_particle/tables.hpp"

namespace radsim::irt {

// The default cut-off: a pair is drawn unless its reaction probability by
// the end time is below this (docs/IRT.md, "The cut-off").
inline constexpr double kCutoffProbability = 1e-9;

struct Tables {
  const mp::Tables* mp = nullptr;
  double cutoff_probability = kCutoffProbability;
  // The Onsager length e^2 / (4 pi eps0 eps kT) of unit charges (m), at
  // the static permittivity (the constant one, or the time-dependent one's
  // value once it has relaxed); 0 without a permittivity.
  double onsager = 0.0;
  std::vector<std::vector<PairLaw>> laws;  // [a * nspecies + b], both orders, in the reactions' order
  std::vector<double> reach;               // [a * nspecies + b]: the largest cut-off of its laws, -1 without any
  std::vector<std::vector<int32_t>> partners;  // per species: the species it has a pair reaction with, increasing
  double max_reach = 0.0;

  const std::vector<PairLaw>& laws_of(int32_t a, int32_t b) const {
    return laws[static_cast<std::size_t>(a * mp->nspecies + b)];
  }
  double reach_of(int32_t a, int32_t b) const { return reach[static_cast<std::size_t>(a * mp->nspecies + b)]; }
};

// Why independent reaction times cannot run this chemistry, or "": a
// species that diffuses and whose diffusion, reactions or first-order
// reactions a target's surface changes (particles have positions only when
// they react or are made, so a crossing of the surface cannot be known).
std::string refusal(const mp::Tables& t);

// The tables of t's chemistry, t kept by reference. std::invalid_argument
// with refusal(t) when there is one.
Tables make_tables(const mp::Tables& t, double cutoff_probability = kCutoffProbability);

// The Onsager length of unit charges that independent reaction times use
// in the medium m.
double static_onsager_length(const chem::Medium& m);

}  // namespace radsim::irt
