#include "cli/model_options.hpp"

#include <array>
#include <map>
#include <utility>

#include "model/model_keys.hpp"

namespace radsim::cli {

namespace {

// The options that have always set a value of the model, with its key.
constexpr std::array<std::pair<const char*, const char*>, 12> kKeyOptions{{
    {"--trials", "run.trials"},
    {"--steps", "run.steps"},
    {"--report-every", "run.report_every"},
    {"--dist-mode", "start.distance_mode"},
    {"--input", "start.table_file"},
    {"--site-offset", "start.site_offset_nm"},
    {"--scavenging-rate", "scavenging.rate_per_s"},
    {"--distance-files", "output.distance_files"},
    {"--streams", "run.streams"},
    {"--seed", "run.seed"},
    {"--stepping", "run.stepping"},
    {"--adaptive-tolerance", "run.adaptive_tolerance"},
}};

}  // namespace

void add_model_options(CLI::App& run, ModelOptions& m) {
  run.add_option("--model", m.file,
                 "the run file of the model (TOML: base = \"far\", then any of the model's keys\n"
                 "in their tables; radsim model show far prints a complete one); the positional\n"
                 "variant, when given as well, must be its base")
      ->type_name("FILE");
  run.add_option("--set", m.sets,
                 "set a key of the model, over the run file (repeatable; the last of a key wins,\n"
                 "with the options that set one, such as --site-offset): e.g. --set\n"
                 "target.radius_nm=2.0, --set medium.permittivity=none (docs/MODEL.md)")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all();
}

std::vector<Assignment> model_assignments(const CLI::App& run) {
  std::vector<Assignment> out;
  std::map<const CLI::Option*, std::size_t> occurrences;
  for (const CLI::Option* opt : run.parse_order()) {
    const std::size_t k = occurrences[opt]++;
    const std::vector<std::string>& results = opt->results();
    if (k >= results.size()) continue;
    const std::string& text = results[k];
    if (opt->check_name("--set")) {
      const std::size_t eq = text.find('=');
      if (eq == std::string::npos) {
        out.push_back({"--set", "", text, false});
      } else {
        out.push_back({"--set", text.substr(0, eq), text.substr(eq + 1), true});
      }
      continue;
    }
    for (const auto& [name, key] : kKeyOptions) {
      if (!opt->check_name(name)) continue;
      // --dist-mode 7 is start.distance_mode=7: the key keeps any mode but
      // 2, 3 and 4 as the fixed radius, mode 1.
      out.push_back({name, key, text, true});
    }
  }
  return out;
}

std::string apply_assignments(const std::vector<Assignment>& assignments, Model& m) {
  for (const Assignment& a : assignments) {
    if (!a.well_formed) return a.option + ": \"" + a.text + "\" is not KEY=VALUE";
    std::string key = a.key;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string text = a.text;
    if (const std::size_t first = text.find_first_not_of(' '); first != std::string::npos) text.erase(0, first);
    if (const std::string e = set_model_key(m, key, KeyValue{KeyValue::Text{text}}); !e.empty()) {
      return a.option + ": " + e;
    }
  }
  return {};
}

}  // namespace radsim::cli
