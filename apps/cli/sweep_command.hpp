// radsim sweep: the command line of a sweep (studies/sweep.hpp). The run of
// every point takes the options of radsim run that define a run; --vary
// names the one or two keys that change from point to point.
//
//   radsim sweep far|mid|near|--model FILE --vary KEY=V1,V2,...|KEY=START:STOP:COUNT[:log]
//                [--vary KEY2=...] [run options] --out DIR [--format png|svg|none] [--allow-large]
//   radsim sweep --resume DIR [--threads N] [--progress | --no-progress]
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/run_command.hpp"

namespace radsim::cli {

struct SweepCommand {
  RunCommand run;  // the run of every point
  std::vector<std::string> vary;
  std::string out;
  std::string resume;
  std::optional<double> checkpoint_every;
  std::string format = "png";
  bool allow_large = false;  // --allow-large: a sweep above kLargeSweepPoints or kLargeSweepBytes
  CLI::App* app = nullptr;
};

CLI::App* add_sweep_command(CLI::App& app, SweepCommand& c);

// Runs the parsed command. Returns the exit status: 0; 2, with nothing
// run, for bad options, keys or values; 1 when a file cannot be written or
// read, a picture cannot be drawn; a sweep ended by a signal ends by it.
int run_sweep_command(SweepCommand& c);

}  // namespace radsim::cli
