// radsim model show: the run file of a variant's model, every key with its
// unit and a line on what it does, the complete run file of a run file (a
// three-particle model's or a chemistry's), or the run file that
// reproduces a past run from its summary; with --chemistry, a
// three-particle model written as a chemistry.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace radsim::cli {

struct ModelCommand {
  std::string variant;       // far, mid or near, or the path of a run file
  std::string from_summary;  // a run summary (radsim run --summary FILE)
  bool chemistry = false;    // --chemistry: the three-particle model as a chemistry
  CLI::App* show = nullptr;
};

CLI::App* add_model_command(CLI::App& app, ModelCommand& m);

// Prints the run file; returns the exit status (2 for a run file or a
// summary that cannot be read or holds no model, and for a chemistry that
// check_model refuses).
int run_model_command(const ModelCommand& m);

}  // namespace radsim::cli
