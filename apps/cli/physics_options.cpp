#include "cli/physics_options.hpp"

#include <charconv>
#include <cmath>

namespace radsim::cli {

std::optional<double> parse_finite_double(const std::string& text) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// The option's value is kept as text and read by its key of the model with
// from_chars, which rounds once, exactly as the literal in a variant's
// parameter set is rounded: "6.0" gives the very double of the far variant.
CLI::Validator non_negative(const char* unit, const char* what_negative) {
  return CLI::Validator(
      [unit, what_negative](std::string& s) -> std::string {
        if (s == "none" && std::string(unit) == "PER_SECOND") return {};
        const std::optional<double> v = parse_finite_double(s);
        if (!v) return "'" + s + "' is not a finite number (" + unit + ")";
        if (*v < 0.0) return s + ": " + what_negative;
        return {};
      },
      "");
}

}  // namespace

void add_physics_options(CLI::App& run, PhysicsOptions& p) {
  run.add_option("--site-offset", p.site_offset,
                 "distance of the ionisation site (species 2 and 3 at trial start) from the target\n"
                 "axis, in nm (default: the variant's, far 6.0, mid 4.0, near 1.2); the same as\n"
                 "--set start.site_offset_nm=NM")
      ->type_name("NM")
      ->check(non_negative("NM", "a distance from the target axis cannot be negative"));
  run.add_option("--scavenging-rate", p.scavenging_rate,
                 "first-order rate constant of the scavenger of species 2, per second, or none\n"
                 "for no scavenging step (default: far 3e8, mid 1e9, near none); a rate of 0\n"
                 "keeps the scavenging test and its deviate but never removes species 2; the\n"
                 "same as --set scavenging.rate_per_s=...")
      ->type_name("PER_SECOND|none")
      ->check(non_negative("PER_SECOND", "a rate constant cannot be negative"));
  run.add_option("--distance-files", p.distance_files,
                 "write rd12_001.out and rd13_001.out: yes or no (default: far and near yes,\n"
                 "mid no); the same as --set output.distance_files=...")
      ->type_name("yes|no")
      ->check(CLI::IsMember({"yes", "no"}).description(""));
}

}  // namespace radsim::cli
