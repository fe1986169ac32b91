// radsim merge: the results of a per-trial run formed from partial runs of
// its trials, byte for byte what one run of all trials writes.
//
// Every trial's stream depends on the seed and the trial number alone, so
// trials A..B run anywhere give the counts they give in a whole run. The
// merge checks that the partials are parts of one run and together hold
// each of its trials exactly once, then adds their counts up in trial order
// (the survival table's removals trial by trial, so that a row that meets
// the clamp at 0 gets the doubles of the whole run) and writes the results.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run_flow/outputs.hpp"

namespace radsim {

struct MergeOptions {
  std::vector<std::string> files;
  std::optional<bool> distance_files;  // default: what the run writes
  OutputOptions out;                   // output_dir, trial_log, summary
};

// Returns the exit status: 0, or 1 with a message on standard error and
// nothing written when a file is not a whole partial of the same run, the
// trials overlap or leave a gap, or a result cannot be written.
int merge_partials(const MergeOptions& m);

}  // namespace radsim
