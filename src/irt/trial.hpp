// One trial of independent reaction times (docs/IRT.md): the particles of
// the start entries, every reactive pair given the time at which it would
// react if it were alone, and the earliest reaction taken first.
//
// Start, at the chemistry's first time t0: the particles placed as the
// many-particle engine places them (the same uniforms, so trial k of
// either method starts from the same positions); then, for every particle
// in id order, its first-order time (first_order below) and the times of
// its pairs with every later particle within the cut-off (pair_time of
// laws.hpp), one draw after another in the order of the partner's species,
// then of its id, then of the reaction.
//
// Then, repeatedly, the earliest reaction of the queue whose particles are
// both still there (ties in the order they were drawn), at time t:
// - the counts at every report time before t are taken;
// - a pair reaction: each reactant's position at t is drawn, its position
//   where it was made diffused freely for the time since (three deviates
//   each, the lower id first); the pair is brought to contact along the
//   line between them, the point (D_j x_i + D_i x_j) / (D_i + D_j) kept
//   where it is (the one combination of the two positions that diffuses
//   independently of their separation), unless the two are within R
//   already. The products are placed as the many-particle engine places
//   them (many_particle/reactions.hpp): one at the point (sqrt(D_j) x_i +
//   sqrt(D_i) x_j) / (sqrt(D_i) + sqrt(D_j)) of the reactants, two at the
//   reactants' positions in the reaction's order of reactants, a third and
//   more at that point;
// - a first-order or target reaction: its products at the particle's
//   position at t, drawn as above;
// - every product, in order, is made at t: its first-order time, then the
//   times of its pairs with every particle there within the cut-off, in the
//   same order. A partner's position is known where it was made, at its own
//   time: the pair's separation is that of the product from it, spread by
//   the partner's diffusion since then (pair_time's c1).
// It ends when no reaction is left before the end time; the report times
// after the last reaction get the counts as they are.
//
// First-order reactions: a particle whose species has first-order or
// target reactions that apply where it was made (as the many-particle
// engine's regions, reactions.hpp) draws t - ln(u) / K, K the sum of their
// rates, and, when that is before the end time, the channel whose share of
// K holds a second uniform. A species that diffuses and that a target
// changes is refused (tables.hpp), so this is exact for those that stay.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engines/trial_model.hpp"
#include "irt/grid.hpp"
#include "irt/tables.hpp"

namespace radsim::irt {

class IrtTrial final : public Trial {
 public:
  explicit IrtTrial(const Tables& t, Spread spread = Spread::by_meeting) : t_(t), mp_(*t.mp), spread_(spread) {}

  bool start(uint64_t seed, int64_t number) override;
  bool step() override;
  const TrialRecord& record() override { return r_; }
  uint64_t draws() const override { return s_ ? s_->draws() : 0; }

  // For measurements: the particles made so far, the pair times drawn, and
  // the reactions taken.
  std::size_t particles_made() const { return species_.size(); }
  int64_t pairs_drawn() const { return pairs_drawn_; }
  int64_t reactions_taken() const { return taken_; }

 private:
  struct Event {
    double time = 0.0;
    uint64_t order = 0;  // drawn before: taken first at equal times
    uint32_t a = 0, b = 0;  // particle ids, a < b; b = kDecay for a first-order reaction
    int32_t what = 0;       // the law's index in laws_of(a, b), or the decay's in the species' decays
  };
  static constexpr uint32_t kDecay = 0xffffffffu;
  struct Later {
    bool operator()(const Event& x, const Event& y) const {
      return x.time != y.time ? x.time > y.time : x.order > y.order;
    }
  };
  struct Near {
    uint32_t id;
    double q;  // squared distance
  };

  uint32_t make(int32_t species, double x, double y, double z, double t);
  void first_order(uint32_t i);
  // The pair times of particle i with every particle within the cut-off of
  // each species it reacts with, in the order of those species and, within
  // each, of the partners' ids: the later ids (at the start) or the earlier
  // ones (a product).
  void pairs_of(uint32_t i, bool later_only);
  void gather(uint32_t i, int32_t partner, bool later_only);  // into near_, in id order
  void merge_runs();
  void draw_pairs(uint32_t i);  // those of near_
  void push(double time, uint32_t a, uint32_t b, int32_t what);
  void position_at(uint32_t i, double t, double& x, double& y, double& z);
  void made_at();  // the pairs and first-order times of the products just made
  void take(const Event& e);
  void report_before(double t);
  void report();
  void finish();

  const Tables& t_;
  const mp::Tables& mp_;
  Spread spread_;
  std::optional<PhiloxStream> s_;
  TrialRecord r_;
  // The particles by id: where and when each was made, its species, and
  // whether it is still there.
  std::vector<double> x_, y_, z_, born_;
  std::vector<int32_t> species_;
  std::vector<uint8_t> alive_;
  Grid grid_;
  std::vector<Event> queue_;  // a heap, earliest on top
  uint64_t order_ = 0;
  std::vector<Near> near_, merged_;
  std::vector<std::size_t> runs_;  // where each of near_'s runs of increasing ids begins, and its end
  std::vector<int64_t> counts_, reactions_, hits_;
  std::vector<uint32_t> products_;
  int32_t next_report_ = 0;
  int64_t taken_ = 0, pairs_drawn_ = 0;
};

}  // namespace radsim::irt
