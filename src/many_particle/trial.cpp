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
  const int64_t energy = place_start(t_, number, *s_, p_, reactions_);
  if (t_.start_energy) r_.tallies[t_.energy_at()] = energy;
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

  // The relative diffusion of any reactive pair this step: the most of the
  // species' sums, times the most a target speeds a particle up (a slowing
  // below 1).
  double speedup = 1.0;
  reactive_.resize(n);
  searched_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = static_cast<std::size_t>(p_.species[i]);
    reactive_[i] = t_.reactive[s];
    searched_[i] = t_.reactive[s] != 0 || t_.charged[s] != 0 ? 1 : 0;
    if (d_[i] > t_.diffusion[s]) speedup = std::max(speedup, d_[i] / t_.diffusion[s]);
  }
  const double rel = t_.max_rel_diffusion * speedup;
  const bool drifts = t_.any_charged && c.medium.permittivity != chem::Permittivity::none;
  const double r_c = drifts ? onsager_length(c.medium, now_) : 0.0;
  // Every pair that can be in contact in a step of dt is within this of its
  // sphere at one end of the move: a touch uniform is drawn only where
  // a b <= 21.49 D dt, so min(a, b) <= sqrt(21.49 D dt).
  const auto contact_reach = [&](double dt) {
    return (t_.max_radius + std::sqrt(kTouchExponentLimit * rel * dt)) * (1.0 + 1e-9);
  };

  // The cells of the start positions: one visit finds the pairs that can
  // bind the step and the reactive pairs within the contact reach of the
  // schedule's step (kept in near_, those beyond the reach of the step
  // taken dropped once it is known).
  double dt = scheduled;
  const double reach_kept = contact_reach(scheduled);
  const double kept_sq = reach_kept * reach_kept;
  near_.clear();
  if (!st.fixed) {
    // The pairs that can bind the step below the schedule's: a reactive
    // pair within min(R / eps, R + 2 y sqrt(D dt)) of contact (beyond R /
    // eps it allows any step, beyond the other a step past the schedule's),
    // one held in an encounter (within its release distance), a charged
    // pair within the drift's reach or, with the energy's bound, within its
    // reach.
    const double eps = st.contact_probability;
    const double kappa = st.coulomb_energy_kT;
    const double charged_d = t_.max_charged_diffusion * speedup;
    const double reach_b =
        std::max({std::min(t_.max_radius / eps, bound_reach(t_.max_radius, rel, scheduled, t_.y_contact)),
                  held_.size() > 0 ? t_.max_release_at : 0.0,
                  drift_reach(charged_d, t_.max_charge_product, r_c, scheduled),
                  coulomb_reach(charged_d, t_.max_charge_product, r_c, scheduled, kappa)}) *
        (1.0 + 1e-9);
    const double reach_sq_b = reach_b * reach_b;
    const double reach = std::max(reach_b, reach_kept);
    start_grid_.build(x0_.data(), y0_.data(), z0_.data(), searched_.data(), n, reach * tuning_.cell_scale);
    // A pair's contact bound is g^2 / (4 D y^2) with y <= y_contact: one
    // whose g^2 / (4 D y_contact^2) is past the least bound so far (with a
    // margin over rounding) cannot lower it, and needs no inverse erfc.
    // The least bound does not depend on the order of the pairs.
    const double y2 = t_.y_contact * t_.y_contact;
    double bound = scheduled;
    const bool any_held = held_.size() > 0;
    start_grid_.pairs(reach, [&](uint32_t i, uint32_t j, double, double, double, double q) {
      if (q <= kept_sq && reactive_[i] != 0 && reactive_[j] != 0) near_.push_back(NearPair{i, j, q});
      if (q > reach_sq_b) return;
      const double d = d_[i] + d_[j];
      if (!(d > 0.0)) return;
      const int32_t si = p_.species[i], sj = p_.species[j];
      const double r = std::sqrt(q);
      const int32_t qq = t_.charge[static_cast<std::size_t>(si)] * t_.charge[static_cast<std::size_t>(sj)];
      if (qq != 0) {
        const double charges = std::fabs(static_cast<double>(qq));
        bound = std::min(bound, drift_bound(r, d, charges, r_c));
        if (kappa > 0.0) bound = std::min(bound, coulomb_bound(r, d, charges, r_c, kappa));
      }
      for (const Channel& ch : t_.channels_of(si, sj)) {
        const bool held = any_held && held_.holds(Encounter{p_.id[i], p_.id[j], ch.reaction});
        if (!held && r > ch.radius) {
          const double g = r - ch.radius;
          if (g * g >= 1.0001 * (bound * ((4.0 * d) * y2))) continue;
        }
        bound = std::min(bound, pair_bound(ch.radius, r, d, held, eps));
      }
    });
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
  } else {
    start_grid_.build(x0_.data(), y0_.data(), z0_.data(), reactive_.data(), n, reach_kept * tuning_.cell_scale);
    start_grid_.pairs(reach_kept, [&](uint32_t i, uint32_t j, double, double, double, double q) {
      near_.push_back(NearPair{i, j, q});
    });
  }
  const bool lands = to_report && dt == scheduled;

  made_.clear();
  const StepTallies tally{&reactions_, &hits_};
  first_order(t_, p_, present_, dt, *s_, gone_, made_, tally);
  for (std::size_t i = 0; i < n; ++i) present_[i] = gone_[i] == 0 ? 1 : 0;

  double f = 0.0;
  if (drifts) {
    drift_field(t_, p_, present_, drift_cutoff(c.medium, now_), drift_grid_, drift_scratch_, fx_, fy_, fz_);
    f = onsager_length(c.medium, now_ + dt) * dt;
  } else {
    fx_.assign(n, 0.0);
    fy_.assign(n, 0.0);
    fz_.assign(n, 0.0);
  }
  move(p_, present_, d_, dt, f, fx_, fy_, fz_, *s_, u_, g_);

  // The candidates of the contacts: the reactive pairs within the contact
  // reach of the step at the start (from the start cells), and those within
  // it at the end but not at the start (from cells of the end positions).
  const double reach_c = contact_reach(dt);
  const double reach_sq = reach_c * reach_c;
  if (reach_c < reach_kept) {
    std::size_t k = 0;
    for (const NearPair& np : near_) {
      if (np.q <= reach_sq) near_[k++] = np;
    }
    near_.resize(k);
  }
  for (std::size_t i = 0; i < n; ++i) searched_[i] = reactive_[i] != 0 && present_[i] != 0 ? 1 : 0;
  end_grid_.build(p_.x.data(), p_.y.data(), p_.z.data(), searched_.data(), n, reach_c * tuning_.cell_scale);
  end_grid_.pairs(reach_c, [&](uint32_t i, uint32_t j, double, double, double, double) {
    const double dx = x0_[i] - x0_[j], dy = y0_[i] - y0_[j], dz = z0_[i] - z0_[j];
    const double q = (dx * dx + dy * dy) + dz * dz;
    if (q > reach_sq) near_.push_back(NearPair{i, j, q});
  });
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
