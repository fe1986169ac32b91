// One trial of the many-particle engine: the particles of the start
// entries, stepped from the first time to the end time (docs/MANY_PARTICLE.md).
//
// A step from t to t + dt, in this order:
// 1. its length: the schedule's step, shortened by the bound of the gaps
//    (stepping.hpp) found by cells over the start positions;
// 2. the encounters released by their start-of-step distances;
// 3. first-order and target reactions (reactions.hpp), at the step's start;
// 4. the moves (moves.hpp) of the particles still there: the Brownian move
//    and the Coulomb drift, the slowing as each particle is at the start;
// 5. the pair contacts of the moves and their reactions (contacts.hpp,
//    reactions.hpp);
// 6. the reacted particles removed, the step's products added;
// 7. at a report time, the counts of every species and reaction.
// Every uniform comes from the trial's PhiloxStream, in the order of
// particle ids and of pairs, so a trial's record is the same on any thread
// or process and whatever the cells.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engines/trial_model.hpp"
#include "many_particle/cells.hpp"
#include "many_particle/contacts.hpp"
#include "many_particle/moves.hpp"
#include "many_particle/reactions.hpp"
#include "many_particle/state.hpp"
#include "many_particle/tables.hpp"

namespace radsim::mp {

// What changes how a trial is computed but none of its results: for tests
// and measurements.
struct Tuning {
  double cell_scale = 1.0;  // the cells' side, relative to the reach of a step
  CellGrid::Layout layout = CellGrid::Layout::chosen;
};

class ManyParticleTrial final : public Trial {
 public:
  ManyParticleTrial(const Tables& t, Tuning tuning = {}) : t_(t), tuning_(tuning) {
    for (CellGrid* g : {&start_grid_, &end_grid_, &drift_grid_}) g->force(tuning.layout);
  }

  bool start(uint64_t seed, int64_t number) override;
  bool step() override;
  const TrialRecord& record() override { return r_; }
  uint64_t draws() const override { return s_ ? s_->draws() : 0; }

  // The particles now (for tests), and the time.
  const Particles& particles() const { return p_; }
  double now() const { return now_; }
  double last_step() const { return last_; }

 private:
  bool nothing_can_happen() const;
  void report();
  void finish();

  const Tables& t_;
  Tuning tuning_;
  std::optional<PhiloxStream> s_;
  TrialRecord r_;
  Particles p_;
  Encounters held_;
  double now_ = 0.0, last_ = 0.0;
  int32_t next_report_ = 0;
  int64_t steps_ = 0;
  std::vector<int64_t> reactions_, hits_, counts_;
  // Scratch of a step.
  std::vector<double> x0_, y0_, z0_, d_, fx_, fy_, fz_, u_, g_;
  std::vector<uint8_t> present_, gone_, reactive_, searched_;
  std::vector<Contact> contacts_;
  std::vector<NearPair> near_;
  std::vector<Product> made_;
  CellGrid start_grid_, end_grid_, drift_grid_;
  DriftScratch drift_scratch_;
};

}  // namespace radsim::mp
