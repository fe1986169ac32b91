// The paths radsim run (and radsim_mpi run) reads and writes, for the
// check of cli/path_conflicts.hpp.
#pragma once

#include <string>
#include <vector>

#include "cli/path_conflicts.hpp"
#include "run_flow/outputs.hpp"

namespace radsim::cli {

struct RunInputs {
  std::string model_file;    // --model FILE; empty: none
  std::string table_option;  // "--input" or "start.table_file" when the run reads a mode-4 table; empty: none
  std::string resume;        // --resume FILE; empty: none
};

// Its result files (the distance files, the trial log, the summary, the
// partial, the checkpoint unless it resumes one), standard output when the
// report goes there, and its inputs.
std::vector<PathUse> run_path_uses(const Model& m, const OutputOptions& out, const RunInputs& in,
                                   bool report_on_stdout);

}  // namespace radsim::cli
