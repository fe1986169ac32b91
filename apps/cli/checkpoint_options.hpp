// Options of radsim run that keep a run's state while it runs and take a
// stopped run up again: --checkpoint FILE, --checkpoint-every SECONDS and
// --resume FILE (run_flow/checkpoint.hpp).
//
// A resumed run is the run its checkpoint holds: the options that define a
// run or its result files need not be given again, and one given with
// another value than the checkpoint's is refused, so that the results are
// always those of the run done in one go. --threads, the progress line,
// --checkpoint-every and --predict-from change only how it runs.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

#include "run_flow/outputs.hpp"
#include "engines/run_config.hpp"

namespace radsim::cli {

struct CheckpointOptions {
  std::string checkpoint;
  std::optional<double> every;
  std::string resume;
};

void add_checkpoint_options(CLI::App& run, CheckpointOptions& c);

// --checkpoint-every SECONDS alone, into `every`; `help` says what it does.
void add_checkpoint_every_option(CLI::App& app, std::optional<double>& every, const std::string& help);

// Whether an option (by its name, "variant" for the positional) was given.
using GivenOption = std::function<bool(const std::string& name)>;

// The first option given for a resumed run whose value differs from the
// checkpoint's, as "--seed: the checkpoint's run has 5, not 7", or "".
// given_cfg and given_out are the run the options given would define;
// cfg and out the checkpoint's (run_of_checkpoint).
std::string resume_conflict(const GivenOption& given, const RunConfig& given_cfg, const OutputOptions& given_out,
                            const RunConfig& cfg, const OutputOptions& out);

}  // namespace radsim::cli
