// Starting the plotting script, tools/radsim_plot.py, with Debian's
// python3 and matplotlib: radsim plot and radsim validate draw through it.
#pragma once

#include <string>
#include <vector>

namespace radsim::cli {

// Runs the script with args, its data on standard input, and waits. who
// ("radsim plot") starts each message on standard error. Returns 0, or 1
// when the script cannot be found or started or fails (having said why).
// SIGINT, SIGTERM or SIGHUP meanwhile is passed on to the script, which
// removes the picture it was writing; once it has ended, one line says so
// (on_stop appended: how to go on) and this process ends by the signal.
int run_plot_script(const std::string& who, const std::vector<std::string>& args, const std::string& data,
                    const std::string& on_stop = "");

}  // namespace radsim::cli
