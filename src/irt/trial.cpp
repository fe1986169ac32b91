/*
 * Runs one trial as a queue of reaction times. start() places the particles, draws a first-order
 * time for each and a time for each pair in reach, and puts those within the end time on a heap;
 * step() then takes the earliest event, and take() removes the reactants, makes the products and
 * draws their times in turn. Particles live in parallel arrays indexed by id, and all draws come
 * from one stream, so the order of the calls is part of the result. start() has to come before
 * step(), and finish() writes the tallies that are still open.
 */
#include "irt/trial.hpp"

#include <algorithm>
#include <cmath>

#include "many_particle/state.hpp"
#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim::irt {

namespace {
// Reactions taken by one call of step().
constexpr int kReactionsPerStep = 256;
}  // namespace

// The id is the index into the parallel arrays. Dead particles keep theirs, so ids only grow
// during a trial and a grid list filled in this order stays sorted, as the binary searches of
// gather() need.
uint32_t IrtTrial::make(int32_t species, double x, double y, double z, double t) {
  const uint32_t id = static_cast<uint32_t>(species_.size());
  x_.push_back(x);
  y_.push_back(y);
  z_.push_back(z);
  born_.push_back(t);
  species_.push_back(species);
  alive_.push_back(1);
  ++counts_[static_cast<std::size_t>(species)];
  if (mp_.reactive[static_cast<std::size_t>(species)] != 0) grid_.add(id, species, x, y, z);
  return id;
}

// Events are not withdrawn when one of their particles reacts elsewhere; take() drops them when
// they come up.
void IrtTrial::push(double time, uint32_t a, uint32_t b, int32_t what) {
  queue_.push_back(Event{time, order_++, a, b, what});
  std::push_heap(queue_.begin(), queue_.end(), Later{});
}

bool IrtTrial::start(uint64_t seed, int64_t number) {
  s_.emplace(seed, static_cast<uint64_t>(number));
  r_.clear();
  r_.tallies.assign(mp_.ntallies(), 0);
  x_.clear();
  y_.clear();
  z_.clear();
  born_.clear();
  species_.clear();
  alive_.clear();
  queue_.clear();
  order_ = 0;
  counts_.assign(static_cast<std::size_t>(mp_.nspecies), 0);
  // Zeroed before place_start(), which is handed these counters for the pairs that react at the
  // start.
  reactions_.assign(static_cast<std::size_t>(mp_.npair + mp_.nfirst), 0);
  hits_.assign(static_cast<std::size_t>(mp_.ntargets * mp_.nspecies), 0);
  next_report_ = 0;
  taken_ = pairs_drawn_ = 0;
  grid_.reset(t_.max_reach, mp_.nspecies);

  const chem::Chemistry& c = mp_.chem;
  const double t0 = c.stepping.first_time;
  mp::Particles placed;
  // The trial's energy, when its start entries give one (events of the
  // pre-chemical stage, start files' events): the tally the G-values are
  // formed from. An ion pair that starts in contact has reacted already.
  const int64_t energy = mp::place_start(mp_, number, *s_, placed, reactions_);
  if (mp_.start_energy) r_.tallies[mp_.energy_at()] = energy;
  for (std::size_t i = 0; i < placed.size(); ++i) make(placed.species[i], placed.x[i], placed.y[i], placed.z[i], t0);
  if (t0 >= c.end_time) {
    finish();
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(species_.size());
  for (uint32_t i = 0; i < n; ++i) {
    first_order(i);
    // All the starting particles are in the grid by now, and each pair is drawn once, from its
    // lower id: of three particles, 0 draws 1 and 2, 1 draws 2, and 2 draws none.
    pairs_of(i, true);
  }
  if (queue_.empty()) {
    finish();
    return false;
  }
  return true;
}

void IrtTrial::gather(uint32_t i, int32_t partner, bool later_only) {
  near_.clear();
  runs_.assign(1, 0);
  const int32_t si = species_[i];
  const double xi = x_[i], yi = y_[i], zi = z_[i];
  const double reach = t_.reach_of(si, partner);
  const double reach_sq = reach * reach;
  grid_.around(xi, yi, zi, partner, alive_, [&](const std::vector<uint32_t>& ids) {
    // Both ranges leave out i itself. Looking at lower ids only serves products: if 10 and 11 are
    // made together, 10 looks below 10 and 11 looks below 11, so their own pair is drawn once, by
    // 11.
    const auto from = later_only ? std::upper_bound(ids.begin(), ids.end(), i) : ids.begin();
    const auto to = later_only ? ids.end() : std::lower_bound(ids.begin(), ids.end(), i);
    std::size_t gone = 0;
    for (auto it = from; it != to; ++it) {
      const uint32_t j = *it;
      if (alive_[j] == 0) {
        ++gone;
        continue;
      }
      const double dx = xi - x_[j], dy = yi - y_[j], dz = zi - z_[j];
      const double q = (dx * dx + dy * dy) + dz * dz;
      if (q <= reach_sq) near_.push_back(Near{j, q});
    }
    // runs_ holds the run boundaries in near_, starting with 0. A list that adds nothing leaves no
    // boundary, so no run is empty, which merge_runs() needs to read a run's first and last id:
    // lists adding 3, 0 and 2 give {0, 3, 5}.
    if (near_.size() > runs_.back()) runs_.push_back(near_.size());
    return gone;
  });
  merge_runs();
}

// Each list holds its ids in increasing order: the runs of several lists
// are merged into id order, so that the draws do not depend on the cells.
void IrtTrial::merge_runs() {
  const auto by_id = [](const Near& a, const Near& b) { return a.id < b.id; };
  std::size_t nruns = runs_.size() - 1;
  if (nruns <= 1) return;
  bool sorted = true;
  // When each run ends below the start of the next, near_ is in id order as it stands.
  for (std::size_t r = 1; r < nruns && sorted; ++r) sorted = near_[runs_[r] - 1].id < near_[runs_[r]].id;
  if (sorted) return;
  merged_.resize(near_.size());
  while (nruns > 1) {
    std::size_t out = 0;
    for (std::size_t r = 0; r < nruns; r += 2) {
      // Neighbouring runs are merged two by two, and an odd last one is merged with an empty
      // range, that is, copied. Boundaries {0, 3, 5, 9} become {0, 5, 9}, then {0, 9}. Writing
      // runs_[out] in place is possible because out never passes r.
      const std::size_t a = runs_[r], b = runs_[std::min(r + 1, nruns)], c = runs_[std::min(r + 2, nruns)];
      std::merge(near_.begin() + static_cast<std::ptrdiff_t>(a), near_.begin() + static_cast<std::ptrdiff_t>(b),
                 near_.begin() + static_cast<std::ptrdiff_t>(b), near_.begin() + static_cast<std::ptrdiff_t>(c),
                 merged_.begin() + static_cast<std::ptrdiff_t>(a), by_id);
      runs_[out++] = a;
    }
    runs_[out] = near_.size();
    runs_.resize(out + 1);
    nruns = out;
    near_.swap(merged_);
  }
}

void IrtTrial::pairs_of(uint32_t i, bool later_only) {
  const int32_t si = species_[i];
  for (const int32_t partner : t_.partners[static_cast<std::size_t>(si)]) {
    // gather() overwrites near_, so its pairs have to be drawn before the next partner species is
    // gathered.
    gather(i, partner, later_only);
    draw_pairs(i);
  }
}

void IrtTrial::draw_pairs(uint32_t i) {
  const double t_end = mp_.chem.end_time;
  const int32_t si = species_[i];
  for (const Near& nb : near_) {
    const uint32_t j = nb.id;
    const int32_t sj = species_[j];
    // The distance between the places where the two were made, not where they are at t_ref; c1
    // below accounts for the difference.
    const double r0 = std::sqrt(nb.q);
    // The younger particle's time is the pair's; the older one's position
    // has spread since it was made.
    const double bi = born_[i], bj = born_[j];
    const double t_ref = bi > bj ? bi : bj;
    double c1 = 0.0;
    if (bi != bj) {
      const int32_t older = bi < bj ? si : sj;
      c1 = mp_.diffusion[static_cast<std::size_t>(older)] * (t_ref - (bi < bj ? bi : bj));
    }
    const std::vector<PairLaw>& laws = t_.laws_of(si, sj);
    for (std::size_t k = 0; k < laws.size(); ++k) {
      const PairLaw& L = laws[k];
      // gather() used the largest reach of the pair's laws, so a law with a shorter one is still
      // to be left out.
      if (r0 > L.reach) continue;
      ++pairs_drawn_;
      const double t = pair_time(L, r0, c1, t_ref, t_end, *s_, spread_);
      // Each law draws its own time and the earliest wins, since it kills both particles. The
      // index k comes from the list for (si, sj) but take() looks it up by the species in id
      // order, so the lists of both orders have to agree. kNever fails the test and is not queued.
      if (t <= t_end) push(t, i < j ? i : j, i < j ? j : i, static_cast<int32_t>(k));
    }
  }
}

void IrtTrial::first_order(uint32_t i) {
  const std::size_t s = static_cast<std::size_t>(species_[i]);
  const std::vector<mp::Decay>& decays = mp_.decays[s];
  if (decays.empty()) return;
  const chem::Chemistry& c = mp_.chem;
  // The channels that apply where the particle is (made).
  bool in_any = false;
  uint64_t in = 0;  // bit g: inside target g (the first 64)
  std::vector<uint8_t> inside_big;
  const std::size_t nt = static_cast<std::size_t>(mp_.ntargets);
  if (nt > 64) inside_big.assign(nt, 0);
  for (std::size_t g = 0; g < nt; ++g) {
    const bool yes = mp::inside(c.targets[g].shape, x_[i], y_[i], z_[i]);
    in_any = in_any || yes;
    if (g < 64) {
      if (yes) in |= uint64_t{1} << g;
    } else {
      inside_big[g] = yes ? 1 : 0;
    }
  }
  const auto applies = [&](const mp::Decay& d) {
    if (d.region == chem::Region::everywhere) return true;
    if (d.region == chem::Region::outside_targets) return !in_any;
    const std::size_t g = static_cast<std::size_t>(d.target);
    return g < 64 ? ((in >> g) & 1u) != 0 : inside_big[g] != 0;
  };
  double k = 0.0;
  for (const mp::Decay& d : decays) {
    if (applies(d)) k = k + d.rate;
  }
  if (!(k > 0.0)) return;
  // One time is drawn at the total rate k, then one channel by its share of k. With rates 1 and 3
  // and a second uniform of 0.5, at = 2 passes the first sum, 1, and falls below the second, 4:
  // the second channel is chosen.
  const double t = exponential_time(born_[i], k, s_->next());
  if (!(t <= c.end_time)) return;
  // The channel whose share of k holds the second uniform.
  const double at = s_->next() * k;
  double below = 0.0;
  int32_t chosen = -1;
  for (std::size_t d = 0; d < decays.size(); ++d) {
    if (!applies(decays[d])) continue;
    // Set before the test, so that the last channel that applies stays chosen should rounding
    // bring at up to the full sum.
    chosen = static_cast<int32_t>(d);
    below = below + decays[d].rate;
    if (at < below) break;
  }
  push(t, i, kDecay, chosen);
}

// The place at time t is a free diffusion from where the particle was made, whatever its partner
// does. It uses three uniforms, or none when the particle has not moved.
void IrtTrial::position_at(uint32_t i, double t, double& x, double& y, double& z) {
  x = x_[i];
  y = y_[i];
  z = z_[i];
  const double d = mp_.diffusion[static_cast<std::size_t>(species_[i])];
  const double dt = t - born_[i];
  if (!(d > 0.0) || !(dt > 0.0)) return;
  // sample() has variance 1/2: sqrt(4 D dt) sample(u) has 2 D dt per axis.
  const double k = std::sqrt((4.0 * d) * dt);
  x = x + k * sample(s_->next());
  y = y + k * sample(s_->next());
  z = z + k * sample(s_->next());
}

// Called once all products of a reaction are in the arrays and the grid, so that products also
// find each other. Nothing here makes particles, so products_ does not change during the loop.
void IrtTrial::made_at() {
  for (const uint32_t p : products_) {
    first_order(p);
    pairs_of(p, false);
  }
}

void IrtTrial::take(const Event& e) {
  if (alive_[e.a] == 0 || (e.b != kDecay && alive_[e.b] == 0)) return;
  // Before any count changes, so that report times earlier than the event show the state without
  // it. A report time equal to the event's is left for later and includes it.
  report_before(e.time);
  ++taken_;
  const double t = e.time;
  products_.clear();
  if (e.b == kDecay) {
    const int32_t sp = species_[e.a];
    const mp::Decay& dc = mp_.decays[static_cast<std::size_t>(sp)][static_cast<std::size_t>(e.what)];
    alive_[e.a] = 0;
    --counts_[static_cast<std::size_t>(sp)];
    // A decay without a reaction counter is tallied as a hit of its target by this species.
    if (dc.counter >= 0) {
      ++reactions_[static_cast<std::size_t>(dc.counter)];
    } else {
      ++hits_[static_cast<std::size_t>(dc.target * mp_.nspecies + sp)];
    }
    double x, y, z;
    position_at(e.a, t, x, y, z);
    for (int32_t p : dc.products) products_.push_back(make(p, x, y, z, t));
    made_at();
    return;
  }
  const int32_t sa = species_[e.a], sb = species_[e.b];
  const PairLaw& L = t_.laws_of(sa, sb)[static_cast<std::size_t>(e.what)];
  const chem::PairReaction& pr = mp_.chem.reactions[static_cast<std::size_t>(L.reaction)];
  // Marked dead before made_at(), so that the products do not draw pairs with their own reactants.
  alive_[e.a] = alive_[e.b] = 0;
  --counts_[static_cast<std::size_t>(sa)];
  --counts_[static_cast<std::size_t>(sb)];
  ++reactions_[static_cast<std::size_t>(L.reaction)];
  double p[2][3];
  position_at(e.a, t, p[0][0], p[0][1], p[0][2]);
  position_at(e.b, t, p[1][0], p[1][1], p[1][2]);
  const double da = mp_.diffusion[static_cast<std::size_t>(sa)], db = mp_.diffusion[static_cast<std::size_t>(sb)];
  const double sum = da + db;
  const double sx = p[0][0] - p[1][0], sy = p[0][1] - p[1][1], sz = p[0][2] - p[1][2];
  const double dist = std::sqrt((sx * sx + sy * sy) + sz * sz);
  if (sum > 0.0 && dist > L.radius) {
    // To contact along their line, about the point that diffuses
    // independently of the separation.
    double c[3];
    const double sep[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k) c[k] = (db * p[0][k] + da * p[1][k]) / sum;
    // Each particle moves in proportion to its diffusion coefficient. On a line with da = 3, db =
    // 1, positions 0 and 8 and R = 2: c = 6 and v = -2, so they go to 4.5 and 6.5, a distance R
    // apart.
    const double scale = L.radius / dist;
    for (int k = 0; k < 3; ++k) {
      const double v = sep[k] * scale;
      p[0][k] = c[k] + (da / sum) * v;
      p[1][k] = c[k] - (db / sum) * v;
    }
  }
  // The reactants in the reaction's order (two of one species: the lower id first).
  int first = 0, second = 1;
  if (sa != pr.reactants[0]) std::swap(first, second);
  const double wa = std::sqrt(mp_.diffusion[static_cast<std::size_t>(first == 0 ? sa : sb)]);
  const double wb = std::sqrt(mp_.diffusion[static_cast<std::size_t>(first == 0 ? sb : sa)]);
  double w[3];
  for (int k = 0; k < 3; ++k) {
    // The common point lies nearer the slower reactant: with coefficients 4 and 1 it is two thirds
    // of the way from the faster to the slower, and it is on a reactant at rest if the other
    // moves. Two at rest give the midpoint, which avoids dividing by zero.
    w[k] = wa + wb > 0.0 ? (wb * p[first][k] + wa * p[second][k]) / (wa + wb) : 0.5 * (p[first][k] + p[second][k]);
  }
  const std::size_t np = pr.products.size();
  for (std::size_t k = 0; k < np; ++k) {
    // A single product goes to the common point. Of two or more, the first two take the reactants'
    // places in the reaction's order and the rest the common point.
    const double* at = np >= 2 && k < 2 ? p[k == 0 ? first : second] : w;
    products_.push_back(make(pr.products[k], at[0], at[1], at[2], t));
  }
  made_at();
}

void IrtTrial::report() {
  const int32_t k = next_report_++;
  for (int32_t s = 0; s < mp_.nspecies; ++s) r_.tallies[mp_.count_at(k, s)] = counts_[static_cast<std::size_t>(s)];
  for (int32_t c = 0; c < mp_.npair + mp_.nfirst; ++c) {
    r_.tallies[mp_.reactions_at(k, c)] = reactions_[static_cast<std::size_t>(c)];
  }
}

void IrtTrial::report_before(double t) {
  const std::vector<double>& times = mp_.chem.report_times;
  while (next_report_ < mp_.ntimes && times[static_cast<std::size_t>(next_report_)] < t) report();
}

// Nothing more happens in the trial, so the remaining report times all get the final counts. Hits
// are written here once, as totals of the trial.
void IrtTrial::finish() {
  while (next_report_ < mp_.ntimes) report();
  for (int32_t g = 0; g < mp_.ntargets; ++g) {
    for (int32_t s = 0; s < mp_.nspecies; ++s) {
      r_.tallies[mp_.hits_at(g, s)] = hits_[static_cast<std::size_t>(g * mp_.nspecies + s)];
    }
  }
  // end_step saturates at the 32-bit limit; single_steps below takes the full count.
  r_.end_step = static_cast<int32_t>(std::min<int64_t>(taken_, INT32_MAX));
  r_.taken.single_steps = taken_;
}

// Dropped events count towards the limit too. A queue emptied by the last event of a call still
// returns true, and the next call finishes the trial.
bool IrtTrial::step() {
  for (int k = 0; k < kReactionsPerStep; ++k) {
    if (queue_.empty()) {
      finish();
      return false;
    }
    std::pop_heap(queue_.begin(), queue_.end(), Later{});
    const Event e = queue_.back();
    queue_.pop_back();
    take(e);
  }
  return true;
}

}  // namespace radsim::irt
