// Options of radsim run that end a run at a precision: --until-standard-error
// E, --check-every N and --until-standard-error-of KEY... (RunConfig::until,
// run_flow/precision_stop.hpp).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_flow/outputs.hpp"
#include "engines/run_config.hpp"

namespace radsim::cli {

struct PrecisionOptions {
  std::optional<double> standard_error;
  std::optional<int32_t> check_every;
  std::vector<std::string> outcomes;
};

void add_precision_options(CLI::App& run, PrecisionOptions& p);

// Sets cfg.until from the options, once the streams and the trial range
// are set. Returns "" or the message of a usage error.
std::string apply_precision_options(const PrecisionOptions& p, RunConfig& cfg);

// The goal as the text an option gives it, for comparisons with a
// checkpoint's: E, N and the outcomes; "none" without a goal.
std::string goal_standard_error_text(const std::optional<PrecisionGoal>& g);
std::string goal_check_every_text(const std::optional<PrecisionGoal>& g);
std::string goal_outcomes_text(const std::optional<PrecisionGoal>& g);

}  // namespace radsim::cli
