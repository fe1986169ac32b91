// How radsim validate runs a case's model: the pieces that one process and
// the ranks of an MPI job share.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/validate_command.hpp"
#include "records/records.hpp"
#include "engines/run_config.hpp"
#include "vesk_chem_main/random/gaussian_table.hpp"

namespace radsim::cli {

// The run of r: its base variant's model with r's settings, as --set sets
// them, r's trials, the per-trial streams keyed by seed + r.stream, on
// `threads` threads. Snapshot times that a shorter time step cannot reach
// move to the nearest step that it can. Throws std::logic_error for a case
// the model refuses (a fault of the case, not of the user).
RunConfig case_config(const validation::CaseRun& r, uint64_t seed, int32_t threads);

// The table of Gaussian deviates, formed by the first run of the suite
// that pays for one and lent to every later run (forming it costs as much
// as a short run).
struct SharedGaussianTable {
  bool formed = false;
  std::shared_ptr<GaussianTable> table;  // null when there was no memory for it
};

// The trials cfg.first_trial..last_trial(cfg) of a case's run, into tables
// and accumulators that init_run forms here, on the shared table when the
// run pays for one; on_trial sees each in trial order.
void run_case_trials(const RunConfig& cfg, SharedGaussianTable& table, RunTables& tab, Accumulators& acc,
                     const TrialDrawsCallback& on_trial);

// What the references need of a run, read from its tables.
validation::CaseInputs case_inputs(const Model& m, const RunTables& tab);

}  // namespace radsim::cli
