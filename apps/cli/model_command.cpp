#include "cli/model_command.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/path_conflicts.hpp"
#include "cli/run_command.hpp"
#include "model/model_json.hpp"
#include "model/run_file.hpp"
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
      "runs it; change or delete any key). With --from-summary, the run file that\n"
      "reproduces that run exactly, its seed and streams included.");
  m.show = show;
  show->add_option("variant", m.variant, "far, mid or near")->check(CLI::IsMember({"far", "mid", "near"}));
  CLI::Option* from = show->add_option("--from-summary", m.from_summary,
                                       "the JSON summary of a run (radsim run --summary FILE)")
                          ->type_name("FILE");
  show->get_option("variant")->excludes(from);
  return model;
}

int run_model_command(const ModelCommand& m) {
  if (m.from_summary.empty()) {
    if (m.variant.empty()) return usage_error("radsim", "model show: the variant is missing: far, mid or near (or --from-summary FILE)");
    const Model model = Model::for_variant(*variant_by_name(m.variant));
    std::fputs(run_file_text(model, "radsim run file: the model of the " + m.variant +
                                        " variant, every key at its value.\n"
                                        "Run it with: radsim run --model FILE [--set KEY=VALUE ...]")
                   .c_str(),
               stdout);
    return 0;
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
  std::fputs(run_file_text(model, "radsim run file of the run summarised in " + path + " (radsim " + version +
                                      ").\n"
                                      "radsim run --model FILE runs it again, to the same bytes on a machine\n"
                                      "whose math library rounds as the one it ran on (and with the same\n"
                                      "table file in distance mode 4).")
                 .c_str(),
             stdout);
  return 0;
}

}  // namespace radsim::cli
