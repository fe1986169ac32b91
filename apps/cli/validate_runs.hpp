// How radsim validate runs a case's model: the pieces that one process and
// the ranks of an MPI job share.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/progress_line.hpp"
#include "cli/validate_command.hpp"
#include "records/records.hpp"
#include "engines/run_config.hpp"
#include "run_flow/run_flow.hpp"

namespace radsim::cli {

// The run of r: its base variant's model with r's settings, as --set sets
// them, r's trials, the per-trial streams keyed by seed + r.stream, on
// `threads` threads. Snapshot times that a shorter time step cannot reach
// move to the nearest step that it can. Throws std::logic_error for a case
// the model refuses (a fault of the case, not of the user).
// stepping: how a run that does not set run.stepping itself is stepped
// (validate's --stepping and --adaptive-tolerance, the latter's text read
// by its key; empty keeps the model's).
struct CaseStepping {
  Stepping mode = Stepping::fixed;
  std::string tolerance;
};
CaseStepping case_stepping(const ValidateOptions& o);
RunConfig case_config(const validation::CaseRun& r, uint64_t seed, int32_t threads, const CaseStepping& stepping = {});

// The counts of a case's run, empty, to be filled by run_case_trials.
validation::TrialCounts case_counts(const RunConfig& cfg);

// The trials cfg.first_trial..last_trial(cfg) of a case's run, in memory,
// on the table of Gaussian deviates that the first run of the suite that
// pays for one forms and lends to every later run (forming it costs as much
// as a short run); each trial, in trial order, is added to counts (what
// the cases judge) and shown to line when there is one.
std::unique_ptr<MemoryRun> run_case_trials(const RunConfig& cfg, SharedGaussianTable& table,
                                           validation::TrialCounts& counts, ProgressLine* line);

// The run of a chemistry: r's chemistry and trials on the per-trial
// streams keyed by seed + r.stream, on `threads` threads.
RunConfig chemistry_config(const validation::ChemistryRun& r, uint64_t seed, int32_t threads);

// The trials cfg.first_trial..last_trial(cfg) of a chemistry's run, in
// memory; each trial is added to counts and shown to line when there is one.
void run_chemistry_trials(const RunConfig& cfg, validation::ChemistryCounts& counts, ProgressLine* line);

// What the references need of a run, read from its tables.
validation::CaseInputs case_inputs(const Model& m, const RunTables& tab);

}  // namespace radsim::cli
