#include "many_particle/trial.hpp"

#include <algorithm>
#include <cmath>

#include "many_particle/moves.hpp"
#include "many_particle/stepping.hpp"
#include "vesk_chem_main/random/step_draws.hpp"

namespace radsim::mp {

bool ManyParticleTrial::start(uint64_t seed, int64_t number) {
  s_.emplace(seed, static_cast<uint64_t>(number));
  r_.clear();
  r_.tallies.assign(t_.ntallies(), 0);
  p_.clear();
  held_.clear();
  now_ = t_.chem.stepping.first_time;
  last_ = 0.0;
  next_report_ = 0;
  steps_ = 0;
  reactions_.assign(static_cast<std::size_t>(t_.npair + t_.nfirst), 0);
  hits_.assign(static_cast<std::size_t>(t_.ntargets * t_.nspecies), 0);
  place_start(t_, number, *s_, p_, reactions_);
  while (next_report_ < t_.ntimes && t_.chem.report_times[static_cast<std::size_t>(next_report_)] <= now_) report();
  if (now_ >= t_.chem.end_time || nothing_can_happen()) {
    finish();
    return false;
  }
  return true;
}

bool ManyParticleTrial::nothing_can_happen() const {
  std::vector<int64_t>& n = const_cast<std::vector<int64_t>&>(counts_);
  n.assign(static_cast<std::size_t>(t_.nspecies), 0);
  for (int32_t s : p_.species) ++n[static_cast<std::size_t>(s)];
  for (std::size_t s = 0; s < n.size(); ++s) {
    if (n[s] > 0 && !t_.decays[s].empty()) return false;
  }
  for (const chem::PairReaction& r : t_.chem.reactions) {
    const int64_t a = n[static_cast<std::size_t>(r.reactants[0])], b = n[static_cast<std::size_t>(r.reactants[1])];
    if (r.reactants[0] == r.reactants[1] ? a >= 2 : (a >= 1 && b >= 1)) return false;
  }
  return true;
}

void ManyParticleTrial::report() {
  const int32_t k = next_report_++;
  for (int32_t s : p_.species) ++r_.tallies[t_.count_at(k, s)];
  for (int32_t c = 0; c < t_.npair + t_.nfirst; ++c) {
    r_.tallies[t_.reactions_at(k, c)] = reactions_[static_cast<std::size_t>(c)];
  }
}

// Nothing changes the counts any more: the report times left get them as
// they are now.
void ManyParticleTrial::finish() {
  while (next_report_ < t_.ntimes) report();
  for (int32_t g = 0; g < t_.ntargets; ++g) {
    for (int32_t s = 0; s < t_.nspecies; ++s) {
      r_.tallies[t_.hits_at(g, s)] = hits_[static_cast<std::size_t>(g * t_.nspecies + s)];
    }
  }
  r_.end_step = static_cast<int32_t>(std::min<int64_t>(steps_, INT32_MAX));
  r_.taken.single_steps = steps_;
}

bool ManyParticleTrial::step() {
  const chem::Chemistry& c = t_.chem;
  const chem::Stepping& st = c.stepping;
  const double until = next_report_ < t_.ntimes
                           ? std::min(c.report_times[static_cast<std::size_t>(next_report_)], c.end_time)
                           : c.end_time;
  const double scheduled = scheduled_step(st, last_, now_, until);
  const bool to_report = scheduled == until - now_;
  const std::size_t n = p_.size();
  present_.assign(n, 1);
  gone_.assign(n, 0);
  x0_ = p_.x;
  y0_ = p_.y;
  z0_ = p_.z;
  mobility(t_, p_, present_, d_);
  held_.release(t_, p_, x0_, y0_, z0_);

  // The cells of the reactive particles at the step's start, of a side
  // that holds the reach of the bound and, most likely, of the contacts.
  reactive_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = static_cast<std::size_t>(p_.species[i]);
    reactive_[i] = t_.reactive[s] != 0 || t_.charged[s] != 0 ? 1 : 0;
  }
  double d_most = 0.0;
  for (int32_t s = 0; s < t_.nspecies; ++s) {
    if (t_.reactive[static_cast<std::size_t>(s)] != 0) d_most = std::max(d_most, t_.diffusion[static_cast<std::size_t>(s)]);
  }
  const double rel = t_.max_rel_diffusion;
  const bool drifts = t_.any_charged && c.medium.permittivity != chem::Permittivity::none;
  const double r_c = drifts ? onsager_length(c.medium, now_) : 0.0;
  const double bound_reach_most =
      std::max(bound_reach(t_.max_radius, rel, scheduled, t_.y_contact),
               drift_reach(t_.max_charged_diffusion, t_.max_charge_product, r_c, scheduled));
  const double touch_reach = std::sqrt(kTouchExponentLimit * rel * scheduled);
  // Most moves of a step are within 4.5 spreads (of 2 D dt a coordinate);
  // a longer one makes the contacts look further, never miss.
  const double move_guess = 4.5 * std::sqrt(2.0 * d_most * scheduled);
  const double side =
      std::max(bound_reach_most, t_.max_radius + touch_reach + 2.0 * move_guess) * tuning_.cell_scale;
  contact_grid_.build(x0_.data(), y0_.data(), z0_.data(), reactive_.data(), n, side);
  // The pairs within the cells' reach, kept for the bound and the contacts.
  const double kept_reach = side / tuning_.cell_scale;
  near_.clear();
  contact_grid_.pairs(kept_reach, [&](uint32_t i, uint32_t j, double, double, double, double q) {
    near_.push_back(NearPair{i, j, q});
  });

  double dt = scheduled;
  if (!st.fixed) {
    const double eps = st.contact_probability;
    double bound = kNoBound;
    for (const NearPair& np : near_) {
      const uint32_t i = np.i, j = np.j;
      const double r = std::sqrt(np.q);
      const double d = d_[i] + d_[j];
      const int32_t qq = t_.charge[static_cast<std::size_t>(p_.species[i])] * t_.charge[static_cast<std::size_t>(p_.species[j])];
      if (qq != 0) bound = std::min(bound, drift_bound(r, d, std::fabs(static_cast<double>(qq)), r_c));
      const std::vector<Channel>& chs = t_.channels_of(p_.species[i], p_.species[j]);
      for (const Channel& ch : chs) {
        const bool held = held_.size() > 0 && held_.holds(Encounter{p_.id[i], p_.id[j], ch.reaction});
        bound = std::min(bound, pair_bound(ch.radius, r, d, held, eps));
      }
    }
    if (t_.any_sensitive) {
      const std::size_t nt = static_cast<std::size_t>(t_.ntargets);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = static_cast<std::size_t>(p_.species[i]);
        for (std::size_t g = 0; g < nt; ++g) {
          if (t_.sensitive[s * nt + g] == 0) continue;
          const double dist = surface_distance(c.targets[g].shape, p_.x[i], p_.y[i], p_.z[i]);
          bound = std::min(bound, surface_bound(dist, d_[i], t_.y_contact));
        }
      }
    }
    dt = bounded_step(st, scheduled, bound);
  }
  const bool lands = to_report && dt == scheduled;

  made_.clear();
  const StepTallies tally{&reactions_, &hits_};
  first_order(t_, p_, present_, dt, *s_, gone_, made_, tally);
  for (std::size_t i = 0; i < n; ++i) present_[i] = gone_[i] == 0 ? 1 : 0;

  double f = 0.0;
  if (drifts) {
    drift_field(t_, p_, present_, drift_cutoff(c.medium, now_), drift_grid_, fx_, fy_, fz_);
    f = onsager_length(c.medium, now_ + dt) * dt;
  } else {
    fx_.assign(n, 0.0);
    fy_.assign(n, 0.0);
    fz_.assign(n, 0.0);
  }
  const double moved = move(p_, present_, d_, dt, f, fx_, fy_, fz_, *s_, u_, g_);

  // Every pair that can be in contact lies within R + sqrt(21.49 D dt) of
  // it at one end, and so within that and both moves at the start.
  const double reach = (t_.max_radius + std::sqrt(kTouchExponentLimit * rel * dt) + 2.0 * moved) * (1.0 + 1e-9);
  if (reach > kept_reach) {  // a move longer than the cells expected: the pairs within its reach
    near_.clear();
    contact_grid_.pairs(reach, [&](uint32_t i, uint32_t j, double, double, double, double q) {
      near_.push_back(NearPair{i, j, q});
    });
  }
  find_contacts(t_, p_, near_, present_, d_, dt, held_, contacts_);
  pair_reactions(t_, p_, contacts_, *s_, gone_, held_, made_, tally);

  p_.compact(gone_);
  for (const Product& m : made_) p_.add(m.species, m.x, m.y, m.z);

  now_ = lands ? until : now_ + dt;
  // A step cut short to land on a report time leaves the schedule's growth
  // where the step before set it.
  if (!lands || last_ == 0.0) last_ = dt;
  ++steps_;
  while (next_report_ < t_.ntimes && c.report_times[static_cast<std::size_t>(next_report_)] <= now_) report();
  if (now_ >= c.end_time || nothing_can_happen()) {
    finish();
    return false;
  }
  return true;
}

}  // namespace radsim::mp
