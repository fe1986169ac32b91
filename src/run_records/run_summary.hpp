// The run summary: a JSON record of what a run was (variant, parameters,
// program version, threads, the math library) and what it cost and gave
// (times, trials, deviates, outcome and survival fractions with their
// standard errors), so that runs can be identified and compared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "engines/run_config.hpp"
#include "engines/trial_model.hpp"
#include "observables/fractions.hpp"
#include "observables/outcome_counts.hpp"
#include "records/outcomes.hpp"
#include "run_records/math_library.hpp"

namespace radsim {

// What a run measured about itself.
struct RunMeasures {
  double wall_seconds = 0.0;  // run initialisation and all trials
  double cpu_seconds = 0.0;   // CPU time of the process over the same span
  int64_t trials_run = 0;
  uint64_t deviates = 0;      // uniform deviates drawn over the whole run
  bool gaussian_table = false;  // whether the deviates were read from the table
  MathLibraryCheck math_library;  // the check made at the start of the run
  int32_t partials = 0;  // a merged run: the partial runs it was formed from (times and
                         // deviates are their sums)
  int32_t resumes = 0;   // a run resumed from its checkpoint: how often (times and
                         // deviates are those of all its processes)
  int32_t mpi_ranks = 0;  // a run on MPI ranks: their number (threads is that of each rank,
                          // the CPU time the sum over the ranks)
  // Whether deviates evaluated (not read from the table) took log and exp
  // from vector lanes, and whether the check at the start of the run found
  // the lanes to give the library's bits; not known for a merged run.
  bool log_exp_lanes = false;
  bool log_exp_lanes_match_library = false;
  int32_t goal_max_trials = 0;  // a run with a precision goal: the trials it would have run at most
  StepsTaken taken{};  // the single steps and jumps its trials took
};

// The fate slot of an outcome fraction's key ("pair_reaction": 1), or none.
std::optional<int> outcome_slot(const std::string& name);

// Where the outcomes a precision goal names stand after n trials with these
// counts of the events (slot-indexed): the largest half-width of their 95 %
// Wilson intervals over 1.96 (a standard error that keeps its meaning near
// 0 and 1), and whether every half-width is at most 1.96
// goal.standard_error. None for n < 1.
struct PrecisionReached {
  double largest_standard_error = 0.0;
  bool met = false;
};
std::optional<PrecisionReached> precision_reached(const PrecisionGoal& goal, const std::vector<NamedEvent>& events,
                                                  const std::vector<int64_t>& counts, int64_t n);
inline std::optional<PrecisionReached> precision_reached(const PrecisionGoal& goal, const OutcomeCounts& outcomes,
                                                         int64_t n) {
  return precision_reached(goal, outcomes.events(), outcomes.counts(), n);
}

// The observable whose counts a precision goal reads: the run's "outcomes".
const OutcomeCounts& goal_counts(const Observables& obs);

// Where a goal stands after n trials in obs: on the outcome fractions of a
// model that has them (precision_reached), or on the counts it names
// ("species_counts.e_aq", ...: the largest standard error of each over
// the report times); none for n < 1 or a count whose error is not known
// yet (fewer than two trials).
std::optional<PrecisionReached> precision_reached_of(const PrecisionGoal& goal, const Observables& obs, int64_t n);

// The summary as indented JSON text ending in a newline.
std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m, const TrialModel& model,
                             const Observables& obs);

}  // namespace radsim
