// The trial driver: the run loop, the trial loop and the fixed order of the
// kernels within a step.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "vesk_chem_main/random/deviates.hpp"
#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/ran2_skip.hpp"
#include "model/variants.hpp"

namespace radsim {

// Whether the Gaussian deviates come from a table formed at the start of the
// run (gaussian_table.hpp) or are evaluated as drawn. Either gives the same
// results; the table costs some 600 MB and pays on long runs.
enum class GaussianTableUse { automatic, always, never };

// How deviates that are evaluated get their log and exp: automatic, in
// vector lanes where the check at the start of the run finds that they give
// the C library's bits (check_log_exp_lanes), from the library otherwise;
// library, from the library always (the path the lanes are checked against).
enum class LogExpUse { automatic, library };

// A run in the per-trial streams that ends once its outcome fractions are
// known well enough (--until-standard-error): after every check_every-th
// trial, counted from trial 1 in trial order, it stops if the 95 % Wilson
// interval of every outcome named (all six when none is) has a half-width
// of at most 1.96 standard_error (engines/precision_stop.hpp). The run's
// trial count is then its largest.
struct PrecisionGoal {
  double standard_error = 0.0;
  int32_t check_every = 1000;
  std::vector<std::string> outcomes;  // keys of the summary's outcome_fractions; empty: all

  bool operator==(const PrecisionGoal&) const = default;
};

// Everything a run is made of: its model (the physics, the run's size, the
// streams and what it records) and how this process runs it.
struct RunConfig {
  Model model = Model::for_variant(kFar);
  int32_t idum = 1;
  RadiusTable input_table;  // the mode-4 table, read before the run
  int32_t threads = 1;      // worker threads of the trial loop; 1: the plain sequential loop
  int32_t predict_from = 0; // prediction point of the trial pipeline; 0: its measured default
  int32_t trials_per_thread = 0;  // per-trial streams: trials a thread advances in turn; 0: the default
  int32_t prefetch_steps = 0;     // for measurements: how far ahead table entries are prefetched; 0: the default
  bool move_idle_particles = false;  // for tests: move particle 2 even where nothing reads it (RunTables::idle2_from)
  GaussianTableUse gaussian_table = GaussianTableUse::automatic;  // automatic: when it pays
  LogExpUse log_exp = LogExpUse::automatic;
  // The trials this process runs, first..last of 1..ntrial; last 0: all of
  // them. Only the per-trial streams can run a part of a run.
  int32_t first_trial = 1;
  int32_t last_trial = 0;
  std::optional<PrecisionGoal> until;  // stop at a precision; none: run every trial

  static RunConfig for_variant(const Variant& v) {
    RunConfig c;
    c.model = Model::for_variant(v);
    return c;
  }
};

// The run parameters of the records from the model.
inline Analyze2 run_parameters(const Model& m) {
  return Analyze2{m.run.steps, m.run.report_every, m.run.time_step_s, m.run.first_time_s, m.run.trials};
}

// The last trial a run's process runs: last_trial, or ntrial when that is 0.
inline int32_t last_trial(const RunConfig& cfg) {
  return cfg.last_trial > 0 ? cfg.last_trial : cfg.model.run.trials;
}

// Whether the run evaluates log and exp in vector lanes, given the verdict
// of check_log_exp_lanes on this machine.
inline bool uses_log_exp_lanes(const RunConfig& cfg, bool lanes_match_library) {
  return cfg.log_exp == LogExpUse::automatic && lanes_match_library;
}

// Whether the run uses the table of Gaussian deviates, given whether its
// evaluated deviates take log and exp from the lanes: by itself only when
// it evaluates them with the library and is long enough for the table to
// pay, since the lanes evaluate a deviate faster than the table is read.
bool uses_gaussian_table(const RunConfig& cfg, bool log_exp_lanes);

// Stores the run parameters and runs the run initialisation.
void init_run(const RunConfig& cfg, RunTables& tab, Accumulators& acc, Ran2& g);

// Deviates drawn by every completed step once the count no longer depends
// on where the particles are: 13 without scavenging (cylinder 2, pair
// reactions 2, Brownian step 9), 12 once species 2 has been scavenged (its
// scavenging test and its pair test are skipped).
inline int32_t fixed_draws_per_step(const RunTables& tab) { return tab.scavenging ? 12 : 13; }

// Lets a caller learn, during a trial, how many deviates the trial will
// have drawn in all if it runs to its last step. fire(t, g, rest) is called
// at the end of the first completed step t >= from_step after which the
// draws of every completed step follow a known pattern: fixed_draws_per_step
// each without scavenging or once species 2 has been scavenged; while it
// can still be scavenged, on the assumption that it stays outside the
// target until then, which makes the scavenging uniform the first draw of
// every step and its comparison with the survival probability decide where
// the count drops (rest.scavenging_open). A trial that then completes all
// nstep steps, and keeps the assumption, draws exactly what `rest` says
// after that call. g is the generator state after exactly the deviates
// consumed through step t, as if none had been drawn ahead.
//
// When species 2 enters the target before being scavenged, the assumption
// fails: withdraw(t) is called at the end of step t (if set), and fire
// comes again once species 2 is outside again.
struct PredictionHook {
  int32_t from_step = 2;
  std::function<void(int32_t t, const Ran2& g, const StepDraws& rest)> fire;
  std::function<void(int32_t t)> withdraw;
  // Optional: once *cancel is true the trial stops at the start of its next
  // step, leaving a state nobody may use (a speculative trial that turned
  // out to start from the wrong state).
  const std::atomic<bool>* cancel = nullptr;
};

// Step t >= 2 of a trial without its snapshot histograms: scavenging, the
// target, its end codes, the pair reactions, the Brownian step and the
// encounter release. Returns false when the trial ended in the step.
bool run_step(const RunTables& tab, TrialState& tr, Deviates& d, int32_t t);

// One trial run a step at a time: the set-up and the contact check of step
// 1 when it is made, then each step() runs the next step with its snapshot
// histograms, the same steps in the same order as run_trial (which is a loop
// over them). The per-trial engine advances several trials of a thread in
// turn, so that the table reads of one overlap the arithmetic of the others.
// The trial, its source of uniforms and the run tables must outlive it.
template <class G>
class TrialSteps {
 public:
  TrialSteps(const RunTables& tab, TrialState& tr, G& g);
  TrialSteps(const TrialSteps&) = delete;
  TrialSteps& operator=(const TrialSteps&) = delete;

  // Whether the trial has ended: then g stands after exactly its consumed
  // draws.
  bool ended() const { return ended_; }
  // Runs step next() of a trial that has not ended; false when that ends it
  // (in the step, or as the step after the last).
  bool step();
  int32_t next() const { return t_; }  // the step step() runs
  const Deviates& deviates() const { return *d_; }

 private:
  void end();

  const RunTables& tab_;
  TrialState& tr_;
  std::optional<Deviates> d_;
  std::vector<int32_t>::const_iterator snapshot_;  // the next snapshot step
  int32_t t_ = 2;
  bool ended_ = false;
};

// One whole trial: set-up, contact check, steps 2..nstep. Leaves the end
// code, flags and what the trial removed in tr; touches no accumulator.
// Draws ahead while it runs, but returns g in the state after exactly the
// trial's last consumed deviate, with g.draws counting those.
void run_trial(const RunTables& tab, TrialState& tr, Ran2& g, const PredictionHook* hook = nullptr);

// One whole trial on its own stream, s = PhiloxStream(seed, trial). Returns
// s standing after exactly the trial's consumed deviates, s.draws() their
// number.
void run_trial(const RunTables& tab, TrialState& tr, PhiloxStream& s);

// Called after each trial has been added to the accumulators.
using TrialCallback = std::function<void(int32_t trial, const TrialState& tr, const Ran2& g)>;

// The same with the trial log's draws column instead of the generator: the
// running total of the run's deviates in the single stream, the trial's own
// in the per-trial streams.
using TrialDrawsCallback = std::function<void(int32_t trial, const TrialState& tr, uint64_t draws)>;

// Called by the thread that adds trials in trial order while it waits for
// the next one (in the engines that run trials on other threads), at least
// every kWaitingInterval: a run that keeps a checkpoint notices a
// termination signal there even while one trial runs for long.
using WaitingCallback = std::function<void()>;
inline constexpr std::chrono::milliseconds kWaitingInterval{100};

// A request to end a run early, made from a trial callback (a run that has
// reached the precision asked for) or from anywhere else (an interrupted
// run): the engine adds no trial after the one it is adding, lets the
// trials in flight go, and returns with the accumulators holding trials
// first..K in trial order, K the last one added.
class RunStop {
 public:
  void request() { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

// All trials of the run, one after another on one stream, each added to
// the accumulators after it ends; then their values are formed from the
// counts (finish_accumulators), ready to be written. A loop of its own over
// run_trial and apply_trial must call finish_accumulators before reading
// them. A run taken up again starts at trial `first` with g the state after
// trial first - 1 and the accumulators holding trials 1..first-1.
void run_trials(const RunTables& tab, Accumulators& acc, Ran2& g, const TrialCallback& on_trial,
                int32_t first = 1, const RunStop* stop = nullptr);

}  // namespace radsim
