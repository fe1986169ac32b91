// radsim merge: the results of a per-trial run from partial runs of its
// trials (radsim run ... --trial-range A:B --partial FILE).
#pragma once

#include <CLI/CLI.hpp>

#include "run_flow/merge.hpp"

namespace radsim::cli {

struct MergeCommand {
  MergeOptions options;
  std::string distance_files;  // yes|no, empty: the run's own choice
};

CLI::App* add_merge_command(CLI::App& app, MergeCommand& m);

// Returns the exit status.
int run_merge(MergeCommand& m);

}  // namespace radsim::cli
