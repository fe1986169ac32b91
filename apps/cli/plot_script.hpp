// Starting the plotting script, tools/radsim_plot.py, with Debian's
// python3 and matplotlib: radsim plot and radsim validate draw through it.
#pragma once

#include <string>
#include <vector>

namespace radsim::cli {

// Runs the script with args, its data on standard input, and waits. who
// ("radsim plot") starts each message on standard error. Returns 0, or 1
// when the script cannot be found or started or fails (having said why).
int run_plot_script(const std::string& who, const std::vector<std::string>& args, const std::string& data);

}  // namespace radsim::cli
