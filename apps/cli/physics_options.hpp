// Options that vary the physics of a run on top of its variant: the site
// offset, the scavenging rate and the distance-file switch, the values in
// which the three variants differ besides their trial count. Each acts as
// --set of its key of the model (model_options.hpp).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace radsim::cli {

// The options' values as given (the model reads them in command-line order
// with the other assignments, model_assignments).
struct PhysicsOptions {
  std::string site_offset, scavenging_rate, distance_files;
};

// Adds the options with the checks of their values.
void add_physics_options(CLI::App& run, PhysicsOptions& p);

// A decimal number (all of the text, correctly rounded to the nearest
// double), or nothing if the text is not one or is not finite.
std::optional<double> parse_finite_double(const std::string& text);

}  // namespace radsim::cli
