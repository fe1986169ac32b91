// radsim: the simulation engine with sizes a user or a test chooses.
//
//   radsim run far|mid|near|--model FILE [--trials N] [--steps N] [--report-every N]
//                           [--dist-mode M] [--input FILE] [--output-dir DIR]
//                           [--trial-log FILE] [--threads N]
//                           [--site-offset NM] [--scavenging-rate PER_SECOND|none]
//                           [--distance-files yes|no] [--summary FILE]
//                           [--progress | --no-progress] [--gaussian-table auto|yes|no]
//                           [--log-exp auto|library]
//                           [--streams single|per-trial] [--seed S]
//                           [--model FILE] [--set KEY=VALUE ...]
//                           [--trial-range A:B --partial FILE]
//                           [--checkpoint FILE [--checkpoint-every SECONDS]]
//                           [--until-standard-error E [--check-every N]
//                            [--until-standard-error-of KEY...]]
//   radsim run --resume FILE [--threads N] [--log-exp auto|library] [--progress | --no-progress]
//                            [--checkpoint-every SECONDS]
//   radsim sweep far|mid|near|--model FILE --vary KEY=V1,V2,...|KEY=START:STOP:COUNT[:log]
//                [--vary KEY2=...] [the options of run that define it] --out DIR
//                [--format png|svg|none] [--checkpoint-every SECONDS]
//   radsim sweep --resume DIR [--threads N] [--progress | --no-progress]
//   radsim merge FILE... [--output-dir DIR] [--distance-files yes|no] [--summary FILE]
//                        [--trial-log FILE]
//   radsim plot REPORT [--distances DIR] [--out DIR] [--format png|svg]
//               [--trials N | --summary FILE]
//   radsim model show far|mid|near | --from-summary FILE
//   radsim validate [--quick] [--case NAME ...] [--trials N] [--threads N] [--seed S] [--out DIR]
//                   [--format png|svg|none] [--progress | --no-progress] [--reference-diffusion-factor F]
//                   [--stepping fixed|adaptive] [--adaptive-tolerance P]
//   radsim check-math
//   radsim --version
//
// Without options a run writes byte for byte what the matching deliverable
// writes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "analyze_chem/sout_table.hpp"
#include "cli/merge_command.hpp"
#include "cli/model_command.hpp"
#include "cli/plot_command.hpp"
#include "cli/run_command.hpp"
#include "cli/sweep_command.hpp"
#include "cli/validate_command.hpp"
#include "cli/validators.hpp"
#include "engines/start_threads.hpp"
#include "run_flow/run_flow.hpp"
#include "run_records/math_library.hpp"
#include "records/version.hpp"

namespace {

int usage_error(const std::string& message) { return radsim::cli::usage_error("radsim", message); }

int run_command_line(int argc, char** argv) {
  CLI::App app{
      "Monte Carlo simulation of the hydrated electron, the OH radical and H3O+ from one\n"
      "ionisation near a DNA-like target cylinder in water: survival fractions against\n"
      "time, distance distributions at ten snapshot times and outcome fractions.",
      "radsim"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("radsim ") + radsim::kProgramVersion);

  radsim::cli::RunCommand run_command;
  radsim::cli::add_run_command(app, run_command);
  radsim::cli::SweepCommand sweep_command;
  CLI::App* sweep = radsim::cli::add_sweep_command(app, sweep_command);
  radsim::cli::PlotOptions plot_options;
  CLI::App* plot = radsim::cli::add_plot_command(app, plot_options);
  radsim::cli::MergeCommand merge_command;
  CLI::App* merge = radsim::cli::add_merge_command(app, merge_command);
  radsim::cli::ModelCommand model_command;
  CLI::App* model = radsim::cli::add_model_command(app, model_command);
  radsim::cli::ValidateOptions validate_options;
  CLI::App* validate = radsim::cli::add_validate_command(app, validate_options);
  CLI::App* check_math = app.add_subcommand(
      "check-math",
      "Say in one line on standard output whether this machine's log and exp round as those\n"
      "the reference results were made with (the check every run makes at its start; a run\n"
      "prints a line on standard error only when they do not). Exit status 0 either way.");

  if (const std::string unknown = radsim::cli::unknown_command(app, argc, argv); !unknown.empty()) {
    return usage_error(unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (sweep->parsed()) return radsim::cli::run_sweep_command(sweep_command);
  if (plot->parsed()) return radsim::cli::run_plot(plot_options);
  if (merge->parsed()) return radsim::cli::run_merge(merge_command);
  if (model->parsed()) return radsim::cli::run_model_command(model_command);
  if (validate->parsed()) {
    if (const std::string problem = radsim::cli::validate_problem(validate_options); !problem.empty()) {
      return usage_error(problem);
    }
    return radsim::cli::incomplete_on_failure("radsim", [&] {
      return radsim::cli::run_validate(validate_options, radsim::cli::local_runner(validate_options, "radsim"),
                                       radsim::cli::local_chemistry_runner(validate_options, "radsim"), true, "radsim",
                                       radsim::cli::validate_threads(validate_options));
    });
  }
  if (check_math->parsed()) {
    const radsim::MathLibraryCheck m = radsim::check_math_library();
    if (m.matches_reference) {
      std::printf("radsim: this machine's math library (glibc %s) rounds log/exp as the one the reference "
                  "results were made with; runs match them byte for byte\n",
                  m.glibc.c_str());
    } else {
      std::printf("radsim: this machine's math library (glibc %s) rounds some log/exp results differently "
                  "from the one the reference results were made with; runs here are valid runs of the same "
                  "model but will not match them byte for byte\n",
                  m.glibc.c_str());
    }
    return 0;
  }

  radsim::cli::RunPlan plan;
  const radsim::cli::RunProblem problem =
      radsim::cli::configure_run(run_command, radsim::read_sout_file, plan, "radsim", false);
  if (problem.status == radsim::cli::kUsageError) return usage_error(problem.message);
  if (radsim::report_error(problem.message)) return problem.status;
  return radsim::run_program(plan.cfg, plan.out, plan.resume ? &*plan.resume : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return radsim::reporting_thread_failures("radsim", [&] { return run_command_line(argc, argv); });
  } catch (const std::exception& e) {
    // Not reached by any input the checks let through; one line, not an abort.
    std::fprintf(stderr, "radsim: %s\n", e.what());
    return 1;
  }
}
