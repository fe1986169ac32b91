// radsim_mpi: radsim run on the ranks of an MPI job, for runs on many
// machines.
//
//   mpirun -n R radsim_mpi run far|mid|near --streams per-trial [--seed S] [--threads T] ...
//   mpirun -n R radsim_mpi run --resume FILE [--threads T] ...
//   mpirun -n R radsim_mpi validate [--quick] [--case NAME ...] [--trials N] [--threads T] ...
//
// The options are those of radsim run; without --threads a rank shares the
// processors it may use with the other ranks of its machine. Every rank
// runs trials on its threads; rank 0 hands out the work, adds up the counts and alone writes
// the report, the distance files, the trial log and the summary, the bytes
// one radsim run with the same options writes, and keeps the checkpoint of
// --checkpoint (radsim_mpi run --resume FILE, or radsim run --resume FILE,
// goes on with any number of ranks and threads). The single stream, in
// which every trial starts where the one before it ended, runs on one rank
// only.
#include <mpi.h>
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "analyze_chem/sout_table.hpp"
#include "cli/progress_line.hpp"
#include "cli/run_command.hpp"
#include "cli/validate_command.hpp"
#include "cli/validate_runs.hpp"
#include "cli/validators.hpp"
#include "run_flow/run_flow.hpp"
#include "mpi/mpi_run.hpp"
#include "run_records/run_record.hpp"
#include "three_particle/three_particle_model.hpp"
#include "trial_models/registry.hpp"
#include "records/version.hpp"
#include "engines/run_config.hpp"

namespace {

const std::string kProgram = "radsim_mpi";

int rank_of_world() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// Usage errors are found alike on every rank; rank 0 alone says so.
int usage_error(const std::string& message) {
  if (rank_of_world() == 0) return radsim::cli::usage_error(kProgram, message);
  return radsim::cli::kUsageError;
}

// From rank 0 to every rank, in pieces that an int counts (a checkpoint
// of a long run may be larger).
void broadcast(std::string& s) {
  uint64_t n = s.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  s.resize(n);
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  for (uint64_t at = 0; at < n; at += kPiece) {
    MPI_Bcast(s.data() + at, static_cast<int>(std::min(kPiece, n - at)), MPI_CHAR, 0, MPI_COMM_WORLD);
  }
}

void broadcast(std::vector<double>& v) {
  uint64_t n = v.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  v.resize(n);
  MPI_Bcast(v.data(), static_cast<int>(n), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

// The mode-4 table, read by rank 0 (which creates a missing Sout.dat) and
// sent to the others: every rank runs with the same table, whatever files
// its machine holds.
std::string read_table_on_rank0(const std::string& path, bool default_file, radsim::RadiusTable& table) {
  std::string error;
  if (rank_of_world() == 0) error = radsim::read_sout_file(path, default_file, table);
  broadcast(error);
  broadcast(table.RX);
  broadcast(table.ENUM);
  return error;
}

// The checkpoint of --resume, read by rank 0 and sent to the others, which
// then take the run from it as rank 0 does; like the table, it need be on
// rank 0's machine only.
std::string read_record_on_rank0(const std::string& path, radsim::RunRecord& record) {
  std::string error, bytes;
  if (rank_of_world() == 0) error = radsim::read_run_record_bytes(path, bytes);
  broadcast(error);
  if (!error.empty()) return error;
  broadcast(bytes);
  return radsim::decode_run_record(bytes, path, record);
}

// Without --threads a rank takes its share of the processors it may use:
// their number divided among the ranks of its machine that may use some of
// them too (all of them when the launcher binds no rank; none when it
// binds each to cores of its own), so that ranks sharing a machine do not
// run more threads than it has processors.
int32_t default_threads(int32_t usable) {
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int size = 1;
  MPI_Comm_size(node, &size);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) CPU_ZERO(&mine);
  std::vector<cpu_set_t> all(static_cast<std::size_t>(size));
  MPI_Allgather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, node);
  MPI_Comm_free(&node);
  int sharing = 0;
  for (cpu_set_t& other : all) {
    cpu_set_t both;
    CPU_AND(&both, &mine, &other);
    if (CPU_COUNT(&both) > 0) ++sharing;
  }
  return std::max<int32_t>(1, usable / std::max(1, sharing));
}

// Warns once, from rank 0, when a rank may use fewer processors than it
// has threads, or only one processor of a machine that has more: mpirun
// binds each rank to one core when it starts one or two, and a rank's
// threads would then share that core, or a rank left to choose would run
// one thread.
void warn_about_binding(int32_t threads, bool threads_given) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  cpu_set_t set;
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : threads;
  const int mine[3] = {usable, threads, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))};
  std::vector<int> all(3 * static_cast<std::size_t>(ranks));
  MPI_Gather(mine, 3, MPI_INT, all.data(), 3, MPI_INT, 0, MPI_COMM_WORLD);
  if (rank != 0) return;
  int cramped = 0, first = -1;
  for (int r = 0; r < ranks; ++r) {
    const int* x = all.data() + 3 * static_cast<std::size_t>(r);
    if (x[0] < x[1] || (!threads_given && x[0] == 1 && x[2] > 1)) {
      if (first < 0) first = r;
      ++cramped;
    }
  }
  if (first < 0) return;
  const int* x = all.data() + 3 * static_cast<std::size_t>(first);
  const std::string others = cramped > 1 ? " (and so may " + std::to_string(cramped - 1) + " more)" : "";
  const std::string what = x[0] < x[1] ? "processor" + std::string(x[0] == 1 ? "" : "s") + " for its " +
                                             std::to_string(x[1]) + " threads"
                                       : "processor of its machine's " + std::to_string(x[2]);
  std::fprintf(stderr,
               "%s: rank %d may use %d %s%s: the launcher bound it to fewer cores than it could use (with "
               "mpirun: --bind-to none, or --map-by ppr:1:node:PE=%d)\n",
               kProgram.c_str(), first, x[0], what.c_str(), others.c_str(), x[0] < x[1] ? x[1] : x[2]);
}

// Sums counts over the ranks into every rank's copy, waiting between short
// sleeps rather than inside MPI, so that a rank done early leaves its cores
// to the threads of the others on its machine.
void sum_over_ranks(std::vector<int64_t>& counts) {
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, counts.data(), static_cast<int>(counts.size()), MPI_INT64_T, MPI_SUM,
                 MPI_COMM_WORLD, &request);
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

// radsim validate on the ranks: every rank runs every case, each run's
// trials shared among the ranks in equal blocks and their counts summed on
// all of them, so that every rank judges the same numbers; rank 0 alone
// writes. Counts add up exactly: the results are those of one process.
int validate_on_ranks(radsim::cli::ValidateOptions& o, bool threads_given) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (const std::string problem = radsim::cli::validate_problem(o); !problem.empty()) return usage_error(problem);
  if (!threads_given) o.threads = default_threads(radsim::cli::validate_threads(o));
  const int32_t threads = o.threads;
  const bool show = rank == 0 && !o.no_progress && (o.progress || radsim::cli::stderr_is_terminal());
  auto table = std::make_shared<radsim::SharedGaussianTable>();
  const uint64_t seed = o.seed;
  const radsim::cli::CaseStepping stepping = radsim::cli::case_stepping(o);
  // This rank's block of a run's n trials, and rank 0's progress line for it.
  const auto share = [=](radsim::RunConfig& cfg, int64_t n, const std::string& case_name, const std::string& label) {
    cfg.first_trial = static_cast<int32_t>(n * rank / ranks + 1);
    cfg.last_trial = static_cast<int32_t>(n * (rank + 1) / ranks);
    std::shared_ptr<radsim::cli::ProgressLine> line;
    if (show) {
      line = std::make_shared<radsim::cli::ProgressLine>(
          kProgram + " validate " + case_name + " " + label + " (rank 0's trials)",
          cfg.last_trial - cfg.first_trial + 1, radsim::cli::stderr_columns());
    }
    return line;
  };
  const radsim::cli::CaseRunner runner = [=](const std::string& case_name, const radsim::validation::CaseRun& r) {
    radsim::RunConfig cfg = radsim::cli::case_config(r, seed, threads, stepping);
    const int64_t n = r.trials;
    const std::shared_ptr<radsim::cli::ProgressLine> line = share(cfg, n, case_name, r.label);
    radsim::validation::TrialCounts counts = radsim::cli::case_counts(cfg);
    std::unique_ptr<radsim::MemoryRun> run;
    if (cfg.last_trial >= cfg.first_trial) {
      run = radsim::cli::run_case_trials(cfg, *table, counts, line.get());
    } else {  // more ranks than trials: this one has none (last_trial 0 would mean all), but the tables all the same
      run = std::make_unique<radsim::MemoryRun>();
      run->model = radsim::make_trial_model(cfg);
      run->obs = run->model->observables();
    }
    if (line) line->finish();
    // Every count the cases read, the outcome slots among them.
    sum_over_ranks(counts.removal_starts);
    sum_over_ranks(counts.cells);
    sum_over_ranks(counts.slots);
    const radsim::RunTables& tab = radsim::tables_of(*run->model);
    return radsim::validation::RunOutcome{radsim::validation::simulated_run(tab, counts, n),
                                          radsim::cli::case_inputs(cfg.model, tab)};
  };
  // A chemistry's run likewise: its trials in equal blocks, every tally's
  // sums and the balance checks summed on all ranks.
  const radsim::cli::ChemistryRunner chemistry_runner = [=](const std::string& case_name,
                                                            const radsim::validation::ChemistryRun& r) {
    radsim::RunConfig cfg = radsim::cli::chemistry_config(r, seed, threads);
    const std::shared_ptr<radsim::cli::ProgressLine> line = share(cfg, r.trials, case_name, r.label);
    radsim::validation::ChemistryCounts counts(r.chemistry);
    // More ranks than trials: this one has none (last_trial 0 would mean all).
    if (cfg.last_trial >= cfg.first_trial) radsim::cli::run_chemistry_trials(cfg, counts, line.get());
    if (line) line->finish();
    sum_over_ranks(counts.sum);
    sum_over_ranks(counts.sum_of_squares);
    sum_over_ranks(counts.checks);
    return counts;
  };
  try {
    return radsim::cli::run_validate(o, runner, chemistry_runner, rank == 0, kProgram, threads);
  } catch (const std::exception& e) {
    // A rank that cannot go on ends the job, with the status of a validation
    // that could not be made: 1 is that of a case that failed.
    std::fprintf(stderr, "%s: %s\n", kProgram.c_str(), e.what());
    MPI_Abort(MPI_COMM_WORLD, radsim::cli::kValidationIncomplete);
    return radsim::cli::kValidationIncomplete;
  }
}

int run(int argc, char** argv) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);

  CLI::App app{
      "radsim run on the ranks of an MPI job: each rank runs trials of a per-trial run on its\n"
      "threads, rank 0 writes what one radsim run with the same options writes.",
      kProgram};
  app.require_subcommand(1);
  app.set_version_flag("--version", kProgram + " " + radsim::kProgramVersion);
  radsim::cli::RunCommand run_command;
  radsim::cli::add_run_command(app, run_command);
  radsim::cli::ValidateOptions validate_options;
  CLI::App* validate = radsim::cli::add_validate_command(app, validate_options);

  if (const std::string unknown = radsim::cli::unknown_command(app, argc, argv); !unknown.empty()) {
    return usage_error(unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const bool asked = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr ||
                       dynamic_cast<const CLI::CallForAllHelp*>(&e) != nullptr ||
                       dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr;
    if (!asked) return usage_error(e.what());
    return rank == 0 ? app.exit(e) : e.get_exit_code();
  }

  if (validate->parsed()) return validate_on_ranks(validate_options, validate->count("--threads") > 0);
  const bool threads_given = run_command.app->count("--threads") > 0;
  if (!threads_given) run_command.engine.threads = default_threads(run_command.engine.threads);
  radsim::cli::RunPlan plan;
  const radsim::cli::RunProblem problem =
      radsim::cli::configure_run(run_command, read_table_on_rank0, plan, kProgram, rank != 0, read_record_on_rank0);
  if (problem.status == radsim::cli::kUsageError) return usage_error(problem.message);
  if (problem.status != 0) {
    if (rank == 0) std::fprintf(stderr, "%s\n", problem.message.c_str());
    return problem.status;
  }
  const radsim::RunConfig& cfg = plan.cfg;
  if (cfg.model.run.streams == radsim::Streams::single && ranks > 1) {
    const std::string& resumed = run_command.checkpoint.resume;
    if (plan.resume) {
      return usage_error(resumed + ": a run in the single stream, which runs on one machine: go on with radsim run "
                         "--resume " + resumed + ", or on one rank");
    }
    return usage_error("the single stream runs on one machine: use radsim run --threads, or --streams per-trial");
  }
  warn_about_binding(cfg.engine.threads, threads_given);
  const radsim::RunRecord* resume = plan.resume ? &*plan.resume : nullptr;
  if (cfg.model.run.streams == radsim::Streams::single) return radsim::run_program(cfg, plan.out, resume);
  return radsim::mpi::run_on_ranks(MPI_COMM_WORLD, cfg, plan.out, resume);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  if (provided < MPI_THREAD_FUNNELED) {
    if (rank_of_world() == 0) {
      std::fprintf(stderr, "%s: this MPI library does not allow threads beside the one that calls it\n",
                   kProgram.c_str());
    }
    MPI_Finalize();
    return 1;
  }
  int status = 1;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram.c_str(), e.what());
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  MPI_Finalize();
  return status;
}
