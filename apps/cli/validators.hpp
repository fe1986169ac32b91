// Checks of option values, with messages a user can act on. CLI11 prefixes
// each message with the option's name.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace radsim::cli {

// A whole number in [lo, hi]; what_hi says what the upper bound is.
CLI::Validator whole_number(int64_t lo, int64_t hi, const std::string& what_hi = "");

// A finite decimal number in [lo, hi] (read as parse_finite_double reads
// it: "nan" and "inf" are refused); `what` names it in the message.
CLI::Validator finite_number_in(double lo, double hi, const std::string& what);

// The subcommand named by the first argument, when it names none: a
// message for the user, otherwise empty.
std::string unknown_command(const CLI::App& app, int argc, char** argv);

}  // namespace radsim::cli
