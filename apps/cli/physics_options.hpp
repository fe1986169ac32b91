// Options that vary the physics of a run on top of its variant: the site
// offset, the scavenging rate and the distance-file switch, the values in
// which the three variants differ besides their trial count.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "vesk_chem_main/variants.hpp"

namespace radsim::cli {

// A value the user gave, as parsed; an unset member keeps the variant's.
struct PhysicsOptions {
  std::optional<double> site_offset_nm;
  bool scavenging_set = false;
  std::optional<double> scavenging_rate;  // with scavenging_set: empty means none
  std::optional<bool> distance_files;
};

void add_physics_options(CLI::App& run, PhysicsOptions& p);

// Overwrites exactly the values the user gave.
void apply_physics_options(const PhysicsOptions& p, Variant& v);

// A decimal number (all of the text, correctly rounded to the nearest
// double), or nothing if the text is not one or is not finite.
std::optional<double> parse_finite_double(const std::string& text);

}  // namespace radsim::cli
