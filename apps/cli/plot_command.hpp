// radsim plot: pictures of a saved run, drawn by tools/radsim_plot.py with
// matplotlib. The report and the distance files are read and checked here,
// and the 95 % Wilson intervals of the fractions formed when the number of
// trials is known; the script receives the numbers as JSON on its standard input.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace radsim::cli {

struct PlotOptions {
  std::string report;     // the saved standard output of a run
  std::string distances;  // directory of rd12_001.out and rd13_001.out; empty: none
  std::string out = ".";  // directory of the pictures
  std::string format = "png";
  int64_t trials = 0;     // trials of the run, for the error bars; 0: not given
  std::string summary;    // the run's JSON summary, which holds the trial count; empty: none
};

CLI::App* add_plot_command(CLI::App& app, PlotOptions& p);

// Returns the exit status: 0, or 1 when a file is bad or the drawing fails.
int run_plot(const PlotOptions& p);

}  // namespace radsim::cli
