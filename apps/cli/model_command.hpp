// radsim model show: the run file of a variant's model, every key with its
// unit and a line on what it does, or the run file that reproduces a past
// run from its summary.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace radsim::cli {

struct ModelCommand {
  std::string variant;       // far, mid or near
  std::string from_summary;  // a run summary (radsim run --summary FILE)
  CLI::App* show = nullptr;
};

CLI::App* add_model_command(CLI::App& app, ModelCommand& m);

// Prints the run file; returns the exit status (2 for a summary that
// cannot be read or holds no model).
int run_model_command(const ModelCommand& m);

}  // namespace radsim::cli
