#include "cli/validators.hpp"

#include <charconv>

#include "cli/physics_options.hpp"
#include "model/decimal_text.hpp"

namespace radsim::cli {

CLI::Validator whole_number(int64_t lo, int64_t hi, const std::string& what_hi) {
  return CLI::Validator(
      [lo, hi, what_hi](std::string& s) -> std::string {
        int64_t v = 0;
        const char* end = s.data() + s.size();
        const auto [p, ec] = std::from_chars(s.data(), end, v);
        if (ec == std::errc::result_out_of_range) return "\"" + s + "\" is out of range";
        if (ec != std::errc() || p != end) return "\"" + s + "\" is not a whole number";
        if (v < lo) {
          return lo == 0 ? s + " is negative" : s + " is below the least value, " + std::to_string(lo);
        }
        if (v > hi) {
          return s + " is above " + (what_hi.empty() ? "the largest value" : what_hi) + ", " +
                 std::to_string(hi);
        }
        return {};
      },
      "INT");
}

CLI::Validator finite_number_in(double lo, double hi, const std::string& what) {
  return CLI::Validator(
      [lo, hi, what](std::string& s) -> std::string {
        const std::optional<double> v = parse_finite_double(s);
        if (v && *v >= lo && *v <= hi) return {};
        return "\"" + s + "\" is not " + what + " from " + shortest_text(lo) + " to " + shortest_text(hi);
      },
      "");
}

std::string unknown_command(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return {};
  const std::string word = argv[1];
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == word) return {};
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return "unknown command \"" + word + "\" (commands: " + names + ")";
}

}  // namespace radsim::cli
