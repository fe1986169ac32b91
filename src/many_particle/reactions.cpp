/*
 * Decides which particles react in a step and what they leave behind, without adding or removing
 * particles: the caller gets flags in gone, products in made and raised tallies. first_order works
 * on single particles and pair_reactions on contacts, dropping a contact with a flagged particle,
 * so flags already in gone when it starts take precedence. The number of uniforms drawn depends on
 * the data, so reordering a loop changes the run.
 */
#include "many_particle/reactions.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_chem_main/kernels/kernels.hpp"

namespace radsim::mp {

void first_order(const Tables& t, const Particles& p, const std::vector<uint8_t>& present, double dt, PhiloxStream& s,
                 std::vector<uint8_t>& gone, std::vector<Product>& made, const StepTallies& tally) {
  const std::size_t n = p.size();
  const std::size_t nt = static_cast<std::size_t>(t.ntargets);
  std::vector<uint8_t> in(nt, 0);
  std::vector<const Decay*> apply;
  for (std::size_t i = 0; i < n; ++i) {
    if (present[i] == 0) continue;
    const std::vector<Decay>& decays = t.decays[static_cast<std::size_t>(p.species[i])];
    if (decays.empty()) continue;
    bool in_any = false;
    for (std::size_t g = 0; g < nt; ++g) {
      in[g] = inside(t.chem.targets[g].shape, p.x[i], p.y[i], p.z[i]) ? 1 : 0;
      in_any = in_any || in[g] != 0;
    }
    apply.clear();
    double k = 0.0;
    for (const Decay& dc : decays) {
      const bool applies = dc.region == chem::Region::everywhere ||
                           (dc.region == chem::Region::outside_targets && !in_any) ||
                           (dc.region == chem::Region::inside_target && in[static_cast<std::size_t>(dc.target)] != 0);
      if (!applies) continue;
      apply.push_back(&dc);
      k = k + dc.rate;
    }
    if (apply.empty()) continue;
    // expm1 keeps the digits that 1 - exp(-k dt) would lose when k dt is tiny. With k = 0, q is 0
    // and u < q fails, so the division by q is not reached.
    const double q = -std::expm1(-(k * dt));
    const double u = s.next();
    if (!(u < q)) continue;
    // The channel whose share of k holds u / q.
    const double at = (u / q) * k;
    // Rates of 1e9 and 3e9 per s with dt = 1e-10 s give q = 0.33; u = 0.2 then gives at = 2.4e9,
    // past the first channel's 1e9 and below 4e9, so the second is chosen.
    double below = 0.0;
    // Stands when rounding brings at up to k, which no running sum exceeds.
    const Decay* chosen = apply.back();
    for (const Decay* dc : apply) {
      below = below + dc->rate;
      if (at < below) {
        chosen = dc;
        break;
      }
    }
    gone[i] = 1;
    if (chosen->counter >= 0) {
      ++(*tally.reactions)[static_cast<std::size_t>(chosen->counter)];
    } else {
      ++(*tally.hits)[static_cast<std::size_t>(chosen->target) * static_cast<std::size_t>(t.nspecies) +
                      static_cast<std::size_t>(p.species[i])];
    }
    for (int32_t sp : chosen->products) made.push_back(Product{sp, p.x[i], p.y[i], p.z[i]});
  }
}

void pair_products(const Tables& t, const chem::PairReaction& pr, const std::array<double, 3>& a,
                   const std::array<double, 3>& b, std::vector<Product>& made) {
  const double sa = std::sqrt(t.diffusion[static_cast<std::size_t>(pr.reactants[0])]);
  const double sb = std::sqrt(t.diffusion[static_cast<std::size_t>(pr.reactants[1])]);
  std::array<double, 3> w;
  // Each position is weighted by the other reactant's root of D, so the point lies nearer the
  // slower one: with D of 4 and 1, w = (a + 2 b) / 3. The test avoids 0 / 0 when neither diffuses.
  for (std::size_t c = 0; c < 3; ++c) w[c] = sa + sb > 0.0 ? (sb * a[c] + sa * b[c]) / (sa + sb) : 0.5 * (a[c] + b[c]);
  const std::size_t np = pr.products.size();
  for (std::size_t k = 0; k < np; ++k) {
    const std::array<double, 3>& at = np >= 2 && k < 2 ? (k == 0 ? a : b) : w;
    made.push_back(Product{pr.products[k], at[0], at[1], at[2]});
  }
}

void pair_reactions(const Tables& t, const Particles& p, std::vector<Contact>& contacts,
                    PhiloxStream& s, std::vector<uint8_t>& gone, Encounters& held, std::vector<Product>& made,
                    const StepTallies& tally) {
  // Touches, in the candidates' order; then the contacts' own uniforms.
  std::size_t n = 0;
  // Survivors are packed to the front in place; n never passes the contact being read, so none is
  // overwritten before its turn.
  for (Contact& c : contacts) {
    if (c.touch && !(s.next() < touch_probability(c.r_a, c.r_b, c.radius, c.d_dt))) continue;
    contacts[n++] = c;
  }
  contacts.resize(n);
  if (n == 0) return;
  for (Contact& c : contacts) {
    if (c.probability < 1.0) c.u = s.next();
    if (n > 1) c.key = s.next();
  }
  std::stable_sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
  for (const Contact& c : contacts) {
    if (gone[c.i] != 0 || gone[c.j] != 0) continue;
    // The probability is tested first because c.u is drawn only when it is below 1.
    if (c.probability < 1.0 && !(c.u <= c.probability)) {
      held.add(Encounter{p.id[c.i], p.id[c.j], c.reaction});
      continue;
    }
    gone[c.i] = gone[c.j] = 1;
    ++(*tally.reactions)[static_cast<std::size_t>(c.reaction)];
    const chem::PairReaction& pr = t.chem.reactions[static_cast<std::size_t>(c.reaction)];
    // The reactants in the reaction's order (for two of one species, the
    // lower id first: c.i).
    uint32_t first = c.i, second = c.j;
    // pair_products takes the diffusion coefficients by reactant order, so the positions must
    // follow the same order.
    if (p.species[c.i] != pr.reactants[0]) std::swap(first, second);
    pair_products(t, pr, {p.x[first], p.y[first], p.z[first]}, {p.x[second], p.y[second], p.z[second]}, made);
  }
}

}  // namespace radsim::mp
