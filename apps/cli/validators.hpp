// Checks of option values, with messages a user can act on. CLI11 prefixes
// each message with the option's name.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace radsim::cli {

// A whole number in [lo, hi]; what_hi says what the upper bound is.
CLI::Validator whole_number(int64_t lo, int64_t hi, const std::string& what_hi = "");

// The subcommand named by the first argument, when it names none: a
// message for the user, otherwise empty.
std::string unknown_command(const CLI::App& app, int argc, char** argv);

}  // namespace radsim::cli
