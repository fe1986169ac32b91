// The model of a run from the command line: a run file (--model FILE) over
// the variant, then --set KEY=VALUE and the options that set a key of the
// model (--trials, --site-offset, ...), the last of a key winning.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "model/model.hpp"

namespace radsim::cli {

struct ModelOptions {
  std::string file;               // --model FILE
  std::vector<std::string> sets;  // --set KEY=VALUE, in order
};

void add_model_options(CLI::App& run, ModelOptions& m);

// One key set on the command line: by --set or by an option of its own.
struct Assignment {
  std::string option;  // "--set", "--trials", ...
  std::string key;
  std::string text;
  bool well_formed = true;  // --set of a text without "=": not an assignment
};

// Every assignment of the parsed subcommand, in the order given.
std::vector<Assignment> model_assignments(const CLI::App& run);

// Applies them to m. Returns "" or the message of the first that fails.
std::string apply_assignments(const std::vector<Assignment>& assignments, Model& m);

}  // namespace radsim::cli
