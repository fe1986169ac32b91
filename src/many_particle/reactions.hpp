// What reacts in a step, and where the products go.
//
// First-order and target reactions, at the step's start: every present
// particle in id order whose species has channels that apply where it is
// (Region::everywhere; outside_targets when no target holds it;
// inside_target, and a target's own reaction, when that target holds it)
// draws one uniform u and reacts when u < 1 - exp(-K dt), K the sum of
// those rates; the channel is the one whose share of K holds u / (1 -
// exp(-K dt)), taken in the order the channels are listed (the chemistry's
// first-order reactions, then the targets'). A reaction in a target counts
// a hit of that target and species.
//
// Pair reactions, after the move: every contact of the step (contacts.hpp)
// draws, in the candidates' order, its touch uniform when it has one; every
// contact then its reaction uniform u when its probability is below 1 and,
// when the step has more than one contact, an order key v. The contacts are
// taken in increasing v (ties, of probability 2^-31 and less, in the
// candidates' order): each order of a step's contacts is then equally
// likely, whatever the ids. A contact whose particles are both still there
// reacts when u <= probability (always at probability 1); otherwise it
// starts an encounter. A contact one of whose particles has reacted
// earlier in the step is void.
//
// Products: of a first-order or target reaction at the particle; of a pair
// reaction, one product at the diffusion-weighted point
// (sqrt(D_j) r_i + sqrt(D_i) r_j) / (sqrt(D_i) + sqrt(D_j)) of the
// reactants' end positions (the midpoint when neither moves), two at the
// two reactants' positions in the reaction's order of reactants (for two of
// one species, the lower id first), and a third and further ones at the
// weighted point. D: the species' coefficients outside the targets. Products are made at the
// step's end, in the order their reactions were taken, and move from the
// next step on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "many_particle/contacts.hpp"
#include "many_particle/state.hpp"
#include "many_particle/tables.hpp"

namespace radsim::mp {

struct Product {
  int32_t species = 0;
  double x = 0.0, y = 0.0, z = 0.0;
};

// What a step's reactions tally.
struct StepTallies {
  std::vector<int64_t>* reactions = nullptr;  // by counter
  std::vector<int64_t>* hits = nullptr;       // [target * nspecies + species]
};

// The first-order and target reactions of the step; marks reacted
// particles gone and appends their products.
void first_order(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, double dt, PhiloxStream& s,
                 std::vector<uint8_t>& gone, std::vector<Product>& made, const StepTallies& tally);

// The products of one pair reaction of reactants at a and b (in the
// reaction's order of reactants), by the rule above.
void pair_products(const Tables& t, const chem::PairReaction& pr, const std::array<double, 3>& a,
                   const std::array<double, 3>& b, std::vector<Product>& made);

// The pair reactions of the step's contacts (in the candidates' order);
// marks reacted particles gone, starts encounters, appends products.
void pair_reactions(const Tables& t, const Particles& p, std::vector<Contact>& contacts,
                    PhiloxStream& s, std::vector<uint8_t>& gone, Encounters& held, std::vector<Product>& made,
                    const StepTallies& tally);

}  // namespace radsim::mp
