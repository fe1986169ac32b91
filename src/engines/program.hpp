// A whole run as the programs perform it: parameters in, results out.
#pragma once

#include <functional>
#include <string>

#include "vesk_chem_main/driver.hpp"

namespace radsim {

struct OutputOptions {
  std::string output_dir;  // where the distance files go; empty: working directory
  std::string trial_log;   // CSV of how each trial ended; empty: none
  std::string summary;     // JSON run summary; empty: none
  std::string partial;     // the run's counts for radsim merge instead of its results; empty: none
  TrialDrawsCallback on_trial;         // watches each trial as it is added (a progress line)
  std::function<void()> after_trials;  // called once the last trial is in, before any write
};

inline constexpr const char* FNAME1 = "rd12_001.out";  // distance file of the pair 1-2
inline constexpr const char* FNAME2 = "rd13_001.out";  // distance file of the pair 1-3

// Checks that every result file can be written, runs every trial, then
// writes the distance files (when the variant has them), the trial log and
// the run summary (when asked for) and the report on standard output. A
// result file is replaced only when its new content is complete. Returns
// the process exit status: 0, or 1 when a result cannot be written (the
// message, naming the file and the reason, goes to standard error).
int run_program(const RunConfig& cfg, const OutputOptions& out);

}  // namespace radsim
