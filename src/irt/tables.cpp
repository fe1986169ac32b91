/*
 * Turns a chemistry's many-particle tables into what the trials look up: for each ordered pair of
 * species the laws of its channels and their largest cut-off distance, and for each species its
 * partners. A chemistry the method cannot run is refused before anything is formed. The result
 * points at the tables it was made from, which have to outlive it.
 */
#include "irt/tables.hpp"

#include <algorithm>
#include <stdexcept>

#include "many_particle/moves.hpp"

namespace radsim::irt {

double static_onsager_length(const chem::Medium& m) {
  // The time-dependent permittivity of water has relaxed to its static
  // value (80.19) within a nanosecond; at one second every one of its
  // terms is at its limit to the last bit.
  return mp::onsager_length(m, 1.0);
}

std::string refusal(const mp::Tables& t) {
  const std::size_t nt = static_cast<std::size_t>(t.ntargets);
  for (std::size_t s = 0; s < static_cast<std::size_t>(t.nspecies); ++s) {
    // A species at rest stays where it was made, so the targets that hold it are known for its
    // whole life.
    if (!(t.diffusion[s] > 0.0)) continue;
    for (std::size_t g = 0; g < nt; ++g) {
      if (t.sensitive[s * nt + g] == 0) continue;
      return "run.method = \"irt\": species " + t.chem.species[s].name + " diffuses and target " +
             t.chem.targets[g].name +
             " changes it (a slowing, a reaction in the target, or a first-order reaction inside or outside "
             "targets): independent reaction times know a particle's position only where it is made and where "
             "it reacts, not when it crosses a target's surface; only species that do not diffuse can react in "
             "targets or by region (run.method = \"step\" runs this chemistry)";
    }
  }
  return {};
}

Tables make_tables(const mp::Tables& t, double cutoff_probability) {
  if (const std::string e = refusal(t); !e.empty()) throw std::invalid_argument(e);
  Tables out;
  out.mp = &t;
  out.cutoff_probability = cutoff_probability;
  out.onsager = static_onsager_length(t.chem.medium);
  const std::size_t ns = static_cast<std::size_t>(t.nspecies);
  out.laws.assign(ns * ns, {});
  // -1 marks a pair without laws. gather() squares the reach and so loses the sign: it may be
  // given species from partners only.
  out.reach.assign(ns * ns, -1.0);
  out.partners.assign(ns, {});
  const double span = t.chem.end_time - t.chem.stepping.first_time;
  for (std::size_t a = 0; a < ns; ++a) {
    for (std::size_t b = 0; b < ns; ++b) {
      const double d = t.diffusion[a] + t.diffusion[b];
      // Like charges give l > 0 (repulsion); charges 1 and -1 give minus the unit length
      // (attraction).
      const double l = static_cast<double>(t.charge[a] * t.charge[b]) * out.onsager;
      for (const mp::Channel& ch : t.channels_of(static_cast<int32_t>(a), static_cast<int32_t>(b))) {
        const chem::PairReaction& pr = t.chem.reactions[static_cast<std::size_t>(ch.reaction)];
        PairLaw L = make_pair_law(ch.reaction, ch.radius, d, ch.probability, pr.release_margin, l);
        // The clock covers the whole run, the longest a pair can have: one made later has less,
        // and an older particle's spread before that runs at D_older, at most d.
        L.reach = cutoff_distance(L, d * (span > 0.0 ? span : 0.0), cutoff_probability);
        out.reach[a * ns + b] = std::max(out.reach[a * ns + b], L.reach);
        out.max_reach = std::max(out.max_reach, L.reach);
        out.laws[a * ns + b].push_back(L);
      }
      if (!out.laws[a * ns + b].empty()) out.partners[a].push_back(static_cast<int32_t>(b));
    }
  }
  return out;
}

}  // namespace radsim::irt
