// The run summary: a JSON record of what a run was (variant, parameters,
// program version, threads, the math library) and what it cost and gave
// (times, trials, deviates, outcome and survival fractions with their
// standard errors), so that runs can be identified and compared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "records/outcomes.hpp"
#include "run_records/math_library.hpp"
#include "engines/run_config.hpp"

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

// The binomial standard error sqrt(p (1 - p) / n) of a fraction p of n
// trials; none for n < 1 or a p that is not finite. A p a rounding step
// outside [0, 1] gives 0, as the end it lies beyond would.
std::optional<double> binomial_standard_error(double p, int64_t n);

// The 95 % Wilson score interval of a fraction p of n trials, z = 1.96:
//   centre (p + z^2/(2n)) / (1 + z^2/n),
//   half-width z sqrt(p (1 - p) / n + z^2/(4 n^2)) / (1 + z^2/n).
// Unlike p +- 1.96 standard errors it lies inside [0, 1] by itself and
// keeps a width at p = 0 and p = 1: none of n trials gives [0, z^2/(n + z^2)],
// about [0, 3.8/n]. low is exactly 0 at p = 0 and high exactly 1 at p = 1.
struct WilsonInterval {
  double low = 0.0, high = 0.0;
  double half_width = 0.0;  // of the formula, before the ends are held inside [0, 1] against rounding
};
inline constexpr double kZ95 = 1.96;
// None for n < 1 or a p that is not finite; a p a rounding step outside
// [0, 1] counts as the end it lies beyond.
std::optional<WilsonInterval> wilson_interval_95(double p, int64_t n);
// The same for x of n trials, p = x / n: the interval of an outcome
// fraction, formed from the counts (the fraction itself is the sum of x
// weights 1/n, which may differ from x / n in the last bit).
std::optional<WilsonInterval> wilson_interval_95(int64_t x, int64_t n);

// The fate slot of an outcome fraction's key ("pair_reaction": 1), or none.
std::optional<int> outcome_slot(const std::string& name);

// Where the outcomes a precision goal names stand after n trials with these
// fate counts: the largest half-width of their 95 % Wilson intervals over
// 1.96 (a standard error that keeps its meaning near 0 and 1), and whether
// every half-width is at most 1.96 goal.standard_error. None for n < 1.
struct PrecisionReached {
  double largest_standard_error = 0.0;
  bool met = false;
};
std::optional<PrecisionReached> precision_reached(const PrecisionGoal& goal, const FateCounts& fate_count,
                                                  int64_t n);

// The survival fractions the report gives (relative to step 1) at the ten
// snapshot times, species 1..3; none for a time the run does not reach.
std::array<std::array<std::optional<double>, 3>, kSnapshots> survival_at_snapshots(const RunTables& tab,
                                                                                   const Accumulators& acc);

// The summary as indented JSON text ending in a newline.
std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m, const RunTables& tab,
                             const Accumulators& acc);

}  // namespace radsim
