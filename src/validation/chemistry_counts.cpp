/*
 * Adds up the integer tallies of finished trials and turns them into means and standard errors,
 * checking on the way that each trial's species counts follow from its reactions. The constructor
 * works out from the chemistry where the tallies lie, what one reaction of each counter does to
 * each species, and the counts a trial starts with. Then add takes the records one by one, and
 * count and reactions can be read at any point, since they are formed from the running sums when
 * asked.
 */
#include "validation/chemistry_counts.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "many_particle/tables.hpp"

namespace radsim::validation {

ChemistryCounts::ChemistryCounts(const chem::Chemistry& c) {
  const mp::Tables t = mp::make_tables(c);
  nspecies_ = t.nspecies;
  // Pair reactions come first and first-order ones after them; the offset c.reactions.size() + f
  // used below relies on this order.
  ncounters_ = t.npair + t.nfirst;
  ntimes_ = t.ntimes;
  count0_ = t.count_at(0, 0);
  reactions0_ = t.reactions_at(0, 0);
  sum.assign(t.ntallies(), 0);
  sum_of_squares.assign(t.ntallies(), 0);
  const std::size_t ns = static_cast<std::size_t>(nspecies_);
  change_.assign(static_cast<std::size_t>(ncounters_) * ns, 0);
  // Works by ones, so repeated species add up: A + A -> B gives -2 for A and +1 for B, and a
  // species on both sides nets to 0.
  const auto changes = [&](std::size_t q, const std::vector<int32_t>& reactants, const std::vector<int32_t>& products) {
    for (const int32_t s : reactants) --change_[q * ns + static_cast<std::size_t>(s)];
    for (const int32_t s : products) ++change_[q * ns + static_cast<std::size_t>(s)];
  };
  for (std::size_t q = 0; q < c.reactions.size(); ++q) {
    const chem::PairReaction& r = c.reactions[q];
    changes(q, {r.reactants[0], r.reactants[1]}, r.products);
  }
  for (std::size_t f = 0; f < c.first_order.size(); ++f) {
    changes(c.reactions.size() + f, {c.first_order[f].species}, c.first_order[f].products);
  }
  // One positive rate on any target switches the balance check off for the whole run.
  for (const chem::Target& g : c.targets) {
    for (const double k : g.rate) checkable_ = checkable_ && !(k > 0.0);
  }
  start_.assign(ns, 0);
  for (const chem::StartEntry& e : c.start) {
    switch (e.placement) {
      case chem::Placement::point: start_[static_cast<std::size_t>(e.species)] += e.count; break;
      case chem::Placement::sphere:
      case chem::Placement::gaussian:
        if (e.mean) {
          // An empty start_ is the signal balanced looks for, so whatever earlier entries added is
          // dropped and the remaining entries are not read.
          start_.clear();
          return;
        }
        start_[static_cast<std::size_t>(e.species)] += e.count;
        break;
      case chem::Placement::ion_pair:
        for (const int32_t s : e.ion_pair_species) ++start_[static_cast<std::size_t>(s)];
        break;
      case chem::Placement::file:
      case chem::Placement::events:
        // Counts of their own in each trial: the checks start from the
        // first report time.
        start_.clear();
        return;
    }
  }
}

// For each species and report time, the count must equal the previous count plus each counter's
// increase times its change. If A + A -> B goes from 2 to 5 between two times, made is 3 * -2 =
// -6, and 20 of A before must be 14 now.
bool ChemistryCounts::balanced(const TrialRecord& r) const {
  const std::size_t ns = static_cast<std::size_t>(nspecies_), nq = static_cast<std::size_t>(ncounters_);
  for (int32_t k = 0; k < ntimes_; ++k) {
    // Without fixed starting counts the first time has nothing to be compared with; it still
    // serves as the earlier point for k = 1.
    if (k == 0 && start_.empty()) continue;
    const std::size_t kk = static_cast<std::size_t>(k);
    for (std::size_t s = 0; s < ns; ++s) {
      // The count at k less that at the time before (or the start), and
      // what the reactions between them made of it.
      int64_t before = k == 0 ? start_[s] : r.tallies[count0_ + (kk - 1) * ns + s];
      int64_t made = 0;
      for (std::size_t q = 0; q < nq; ++q) {
        const int64_t now = r.tallies[reactions0_ + kk * nq + q];
        const int64_t then = k == 0 ? 0 : r.tallies[reactions0_ + (kk - 1) * nq + q];
        if (now < then) return false;  // a reaction's number by a time never falls
        made += (now - then) * change_[q * ns + s];
      }
      if (r.tallies[count0_ + kk * ns + s] != before + made) return false;
    }
  }
  return true;
}

void ChemistryCounts::add(const TrialRecord& r) {
  // Tested before anything is summed, so a throw leaves the sums and checks as they were.
  if (r.tallies.size() != sum.size()) throw std::logic_error("validation: a trial's tallies are not of its chemistry");
  for (std::size_t i = 0; i < sum.size(); ++i) {
    sum[i] += r.tallies[i];
    sum_of_squares[i] += r.tallies[i] * r.tallies[i];
  }
  ++checks[0];
  checks[3] += r.taken.single_steps;
  if (checkable_) {
    ++checks[1];
    if (!balanced(r)) ++checks[2];
  }
}

// The squared standard error is (n Q - S^2) / (n^2 (n - 1)), with S the sum and Q the sum of
// squares. Trials giving 1, 2 and 3 have S = 6 and Q = 14, hence (42 - 36) / 18 = 1/3 and an error
// of 0.577. No trials give zeros, and a single trial gives its value with error 0.
Estimate ChemistryCounts::of(std::size_t tally) const {
  const int64_t n = checks[0];
  Estimate e;
  if (n == 0) return e;
  const double nn = static_cast<double>(n);
  e.mean = static_cast<double>(sum[tally]) / nn;
  if (n > 1) {
    // n Q - S^2 formed exactly, as the engine's own tallies form it.
    const __int128 s = sum[tally], q = sum_of_squares[tally];
    const double spread = static_cast<double>(static_cast<__int128>(n) * q - s * s);
    e.se = std::sqrt(std::max(0.0, spread) / (nn * nn * (nn - 1.0)));
  }
  return e;
}

// Tallies run over the species within each report time: with 3 species, species 1 at time 2 lies 2
// * 3 + 1 = 7 past count0_.
Estimate ChemistryCounts::count(int32_t s, int32_t k) const {
  return of(count0_ + static_cast<std::size_t>(k) * static_cast<std::size_t>(nspecies_) + static_cast<std::size_t>(s));
}

Estimate ChemistryCounts::reactions(int32_t q, int32_t k) const {
  return of(reactions0_ + static_cast<std::size_t>(k) * static_cast<std::size_t>(ncounters_) +
            static_cast<std::size_t>(q));
}

}  // namespace radsim::validation
