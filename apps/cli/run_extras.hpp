// The options of radsim run beyond its sizes: the physics on top of the
// variant, the JSON run summary, the progress line and the table of
// Gaussian deviates.
#pragma once

#include <vector>

#include "observables/outcome_counts.hpp"
#include "three_particle/three_particle_model.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/physics_options.hpp"
#include "run_flow/outputs.hpp"
#include "engines/run_config.hpp"

namespace radsim::cli {

struct RunExtras {
  PhysicsOptions physics;
  std::string summary;
  bool progress = false;     // --progress: draw it even when stderr is no terminal
  bool no_progress = false;  // --no-progress: never draw it
  std::string gaussian_table = "auto";  // --gaussian-table auto|yes|no
  std::string log_exp = "auto";         // --log-exp auto|library
};

// --progress and --no-progress, which exclude each other (radsim run's and
// radsim validate's).
void add_progress_flags(CLI::App& app, bool& progress, bool& no_progress);

// with_summary: --summary too (radsim run's; a sweep writes one for each point).
void add_run_extras(CLI::App& run, RunExtras& x, bool with_summary = true);

// Applies the physics options to cfg.variant and sets up the summary and
// the progress line in out, labelled "<program> run <variant>". Call once
// cfg is final.
void apply_run_extras(const RunExtras& x, RunConfig& cfg, OutputOptions& out, const std::string& program = "radsim");

// Sets up the progress line alone: `total` trials to run, shown as `label`;
// with a precision goal it shows where the run stands against it, `before`
// trials with the outcome counts fate_before being in already (a resumed
// run's).
void apply_progress(const RunExtras& x, const std::string& label, int64_t total, OutputOptions& out,
                    const std::optional<PrecisionGoal>& goal = {}, int64_t before = 0,
                    const std::vector<int64_t>& counts_before = {},
                    const std::vector<NamedEvent>& events = outcome_events());

}  // namespace radsim::cli
