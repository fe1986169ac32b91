#include "cli/model_command.hpp"

#include <cstdio>
#include <optional>
#include <nlohmann/json.hpp>

#include "cli/path_conflicts.hpp"
#include "cli/run_command.hpp"
#include "model/model_checks.hpp"
#include "model/model_json.hpp"
#include "model/run_file.hpp"
#include "model/three_particle_chemistry.hpp"
#include "records/version.hpp"
#include "records/whole_file.hpp"

namespace radsim::cli {

CLI::App* add_model_command(CLI::App& app, ModelCommand& m) {
  CLI::App* model = app.add_subcommand("model", "The model of a run as a run file (TOML).");
  model->require_subcommand(1);
  CLI::App* show = model->add_subcommand(
      "show",
      "Print the complete run file of a variant: every key of the model in its table, with\n"
      "its unit, a line on what it does and the variant's value (radsim run --model FILE\n"
      "runs it; change or delete any key). Given a run file, its complete run file (a\n"
      "chemistry's, a file with a [chemistry] table, checked as a run checks it). With\n"
      "--from-summary, the run file that reproduces that run exactly, its seed and\n"
      "streams included. With --chemistry, the three-particle model written as a\n"
      "chemistry (docs/CHEMISTRY.md).");
  m.show = show;
  show->add_option("variant", m.variant,
                   "far, mid or near, or a run file (a file of one of those names: ./far)")
      ->type_name("VARIANT|FILE");
  show->add_flag("--chemistry", m.chemistry,
                 "write the three-particle model as a chemistry run file: its species, its two\n"
                 "encounter reactions, its target and scavenging, its ion pair, its times");
  CLI::Option* from = show->add_option("--from-summary", m.from_summary,
                                       "the JSON summary of a run (radsim run --summary FILE)")
                          ->type_name("FILE");
  show->get_option("variant")->excludes(from);
  return model;
}

namespace {

// Prints the run file of model, or with --chemistry that of the
// three-particle model as a chemistry (a chemistry as it is).
int print_model(const ModelCommand& m, const Model& model, const std::string& heading) {
  if (!m.chemistry || model.chemistry) {
    std::fputs(run_file_text(model, heading).c_str(), stdout);
    return 0;
  }
  Model chemistry;
  if (std::string e = chemistry_of_three_particle(model, chemistry); !e.empty()) return usage_error("radsim", e);
  std::fputs(run_file_text(chemistry, heading + "\n"
                                      "Written as a chemistry: the species electron, oh and h3o, the two encounter\n"
                                      "reactions, the target, OH's scavenging, the ion pair, the snapshot times as\n"
                                      "report times and fixed steps of the model's time step (docs/CHEMISTRY.md).")
                 .c_str(),
             stdout);
  return 0;
}

}  // namespace

int run_model_command(const ModelCommand& m) {
  if (m.from_summary.empty()) {
    if (m.variant.empty()) {
      return usage_error("radsim", "model show: the variant is missing: far, mid or near, or a run file (or --from-summary FILE)");
    }
    if (const std::optional<Variant> v = variant_by_name(m.variant)) {
      return print_model(m, Model::for_variant(*v),
                         "radsim run file: the model of the " + m.variant + " variant, every key at its value.\n"
                         "Run it with: radsim run --model FILE [--set KEY=VALUE ...]");
    }
    if (const std::string e = path_conflict({reads("model show", m.variant), standard_output()}); !e.empty()) {
      return usage_error("radsim", "model show: " + e);
    }
    Model model;
    if (std::string e = read_run_file(m.variant, model); !e.empty()) return usage_error("radsim", e);
    // A chemistry is checked whole (its rates derived, its files read); a
    // three-particle file keeps the checks across keys for the options a
    // run gives with it.
    if (model.chemistry) {
      if (std::string e = check_model(model); !e.empty()) return usage_error("radsim", m.variant + ": " + e);
    }
    return print_model(m, model,
                       "radsim run file of " + m.variant + ", every key at its value.\n"
                       "Run it with: radsim run --model FILE [--set KEY=VALUE ...]");
  }
  const std::string& path = m.from_summary;
  if (const std::string e = path_conflict({reads("--from-summary", path), standard_output()}); !e.empty()) {
    return usage_error("radsim", "model show: " + e);
  }
  std::string text;
  if (const std::string e = read_whole_file(path, text); !e.empty()) return usage_error("radsim", e);
  nlohmann::json summary;
  try {
    summary = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return usage_error("radsim", path + ": not a JSON run summary (" + e.what() + ")");
  }
  if (summary.is_object() && summary.value("kind", std::string()) == "sweep") {
    return usage_error("radsim", path + ": the plan of a sweep, not the summary of a run: each point's summary "
                                        "(points/001/summary.json, ...) gives the run file of that point");
  }
  if (summary.is_object() && summary.contains("model") && !summary.contains("trials_run")) {
    return usage_error("radsim", path + ": not the summary of a run (radsim run --summary FILE): it has no trials_run");
  }
  if (!summary.is_object() || !summary.contains("model")) {
    return usage_error("radsim", path + ": the summary holds no model (written by a radsim before the model was a run file?)");
  }
  Model model;
  if (std::string e = model_from_json(summary.at("model"), model); !e.empty()) {
    return usage_error("radsim", path + ": its model: " + e);
  }
  const std::string version = summary.value("version", std::string("?"));
  return print_model(m, model,
                     "radsim run file of the run summarised in " + path + " (radsim " + version +
                         ").\n"
                         "radsim run --model FILE runs it again, to the same bytes on a machine\n"
                         "whose math library rounds as the one it ran on (and with the same\n"
                         "table file in distance mode 4).");
}

}  // namespace radsim::cli
