// radsim validate (and radsim_mpi validate): the model against the theory
// it must obey. Runs the cases of src/validation/, prints their table and
// writes validation.md, validation.json and one picture per case.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "validation/cases.hpp"

namespace radsim::cli {

struct ValidateOptions {
  bool quick = false;
  std::vector<std::string> cases;  // empty: all
  int64_t trials = 0;              // every run's trials; 0: the case's own
  int32_t threads = 0;             // 0: every processor this process may use
  uint64_t seed = 1;
  std::string out = "validation";
  std::string format = "png";  // of the pictures, or "none"
  double reference_diffusion_factor = 1.0;
  // How the runs are stepped, unless a run sets run.stepping itself.
  std::string stepping = "fixed";
  std::string adaptive_tolerance;  // as given, read by run.adaptive_tolerance; empty: the model's
  bool progress = false;
  bool no_progress = false;
};

CLI::App* add_validate_command(CLI::App& app, ValidateOptions& o);

// One run of a case, on this process's threads or on the ranks of a job.
// progress (may be empty) is told of each trial as it is added.
using CaseRunner =
    std::function<validation::RunOutcome(const std::string& case_name, const validation::CaseRun& run)>;
// One run of a chemistry by the many-particle engine, likewise.
using ChemistryRunner =
    std::function<validation::ChemistryCounts(const std::string& case_name, const validation::ChemistryRun& run)>;

// The cases chosen, in the suite's order; a usage message in `problem`
// for a name that is no case.
std::vector<std::string> chosen_cases(const ValidateOptions& o, std::string& problem);

// The exit status of a validation that could not be made or recorded: a
// thread that could not start, a result that could not be written, a fault.
// 1 is kept for its one meaning, a case that failed.
inline constexpr int kValidationIncomplete = 3;

// Runs the chosen cases (runner runs the three-particle model's runs,
// chemistry_runner the chemistries'); with `writes` (one process, or rank 0) prints the
// table, writes the results into o.out and the pictures, and says which
// cases failed. threads: what each run uses, for the record. Returns the
// exit status: 0 when every case passes, 1 when a judged row of one fails,
// kValidationIncomplete when the runs or the results could not be made.
int run_validate(const ValidateOptions& o, const CaseRunner& runner, const ChemistryRunner& chemistry_runner,
                 bool writes, const std::string& program, int32_t threads);

// validation(), a validation in this one process, or when a thread of its
// runs cannot start or it meets a fault, one line on standard error and
// kValidationIncomplete (an MPI job aborts instead: its ranks must end
// together).
int incomplete_on_failure(const std::string& program, const std::function<int()>& validation);

// The runner of one process: a per-trial run of the case's model on
// o.threads threads (with the progress line of o), keyed by o.seed.
CaseRunner local_runner(const ValidateOptions& o, const std::string& program);
ChemistryRunner local_chemistry_runner(const ValidateOptions& o, const std::string& program);

// The runner of a chemistry's case in one process, as local_runner: the
// model's trials on the many-particle engine, keyed by o.seed plus the
// run's stream, its observables finished. (On the ranks of an MPI job each
// rank runs these whole, to the same bytes.)
using ModelRunner = std::function<Observables(const std::string& case_name, const std::string& label,
                                              const Model& model, uint64_t stream)>;
ModelRunner local_model_runner(const ValidateOptions& o, const std::string& program);

// What makes the options a usage error, or "": a case that is none, fewer
// trials than the cases need, a conflict among the paths the command reads
// and writes (cli/path_conflicts.hpp).
std::string validate_problem(const ValidateOptions& o);

// Threads a run of o uses on this process.
int32_t validate_threads(const ValidateOptions& o);

}  // namespace radsim::cli
