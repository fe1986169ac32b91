// The run summary: a JSON record of what a run was (variant, parameters,
// program version, threads, the math library) and what it cost and gave
// (times, trials, deviates, outcome and survival fractions with their
// standard errors), so that runs can be identified and compared.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "run_records/math_library.hpp"
#include "vesk_chem_main/driver.hpp"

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
};

// Names of the six outcome fractions in the order of the outcome line,
// with the fate slot each one reads.
struct OutcomeName {
  const char* name;
  int slot;
};
inline constexpr std::array<OutcomeName, 6> kOutcomeNames{{
    {"ran_to_end", 3},
    {"pair_reaction", 1},
    {"species2_scavenged", 2},
    {"species1_in_target", 4},
    {"species2_in_target", 5},
    {"both_in_target", 6},
}};

// The binomial standard error sqrt(p (1 - p) / n) of a fraction p of n
// trials; none for n < 1 or a p that is not finite. A p a rounding step
// outside [0, 1] gives 0, as the end it lies beyond would.
std::optional<double> binomial_standard_error(double p, int64_t n);

// The survival fractions the report gives (relative to step 1) at the ten
// snapshot times, species 1..3; none for a time the run does not reach.
std::array<std::array<std::optional<double>, 3>, kSnapshots> survival_at_snapshots(const RunTables& tab,
                                                                                   const Accumulators& acc);

// The summary as indented JSON text ending in a newline.
std::string run_summary_json(const RunConfig& cfg, const RunMeasures& m, const RunTables& tab,
                             const Accumulators& acc);

}  // namespace radsim
