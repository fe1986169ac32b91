#include "mpi/mpi_run.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_flow/checkpoint.hpp"
#include "run_flow/chunk_runner.hpp"
#include "run_flow/chunks.hpp"
#include "run_flow/precision_stop.hpp"
#include "engines/run_clock.hpp"
#include "mpi/node_table.hpp"
#include "records/survival.hpp"
#include "run_records/math_library.hpp"
#include "run_records/run_summary.hpp"
#include "engines/run_config.hpp"

namespace radsim::mpi {

namespace {

using namespace std::chrono_literals;

constexpr int kTagToRoot = 1;  // a rank's request for work, the record of a chunk it ran, or a stop
constexpr int kTagChunk = 2;   // rank 0's answer to a request: the next chunk, or none
constexpr char kAsk = 'A';     // first byte of a request; an int32 thread count follows
constexpr char kRecord = 'R';  // first byte of a record; the record's bytes follow
constexpr char kStop = 'S';    // first byte of a stop: a signal reached the rank; its int32 number follows
// How long rank 0 sleeps between looks for messages, and a waiting rank
// between tests of its request: short against a chunk, long against a
// look.
constexpr auto kRootPoll = 2ms;
constexpr auto kWaitPoll = 200us;

[[noreturn]] void abort_job(MPI_Comm world, const std::string& message) {
  std::fprintf(stderr, "radsim_mpi: %s\n", message.c_str());
  std::fflush(stderr);
  MPI_Abort(world, 1);
  std::abort();
}

// Waits for n requests to complete without spinning in MPI; between
// looks, `between` (when set) does what the rank must go on doing.
void wait_gently(int n, MPI_Request* requests, const std::function<void()>& between = {}) {
  int done = 0;
  MPI_Testall(n, requests, &done, MPI_STATUSES_IGNORE);
  while (!done) {
    if (between) between();
    std::this_thread::sleep_for(kWaitPoll);
    MPI_Testall(n, requests, &done, MPI_STATUSES_IGNORE);
  }
}

void wait_gently(MPI_Request& request) { wait_gently(1, &request); }

// Sends to rank 0.
void send_gently(MPI_Comm world, const std::string& bytes, int tag) {
  MPI_Request r;
  MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, tag, world, &r);
  wait_gently(r);
}

// A message of one kind byte and an int32 (in the machine's byte order:
// the ranks of a job run one program on machines of one kind).
std::string word(char kind, int32_t value) {
  std::string w(1 + sizeof value, kind);
  std::memcpy(w.data() + 1, &value, sizeof value);
  return w;
}

std::string rank_name(int rank) { return "rank " + std::to_string(rank); }

// On a rank other than 0: a termination signal recorded there
// (ResultFiles defers them in a run that keeps a checkpoint) is passed on
// to rank 0, once; rank 0 writes the checkpoint and ends the job.
class SignalRelay {
 public:
  SignalRelay(MPI_Comm world, const ResultFiles& files) : world_(world), files_(files) {}

  void pass_on() {
    const int sig = files_.deferred_signal();
    if (told_ || sig == 0) return;
    send_gently(world_, word(kStop, sig), kTagToRoot);
    told_ = true;
  }

 private:
  MPI_Comm world_;
  const ResultFiles& files_;
  bool told_ = false;
};

// What every rank learns once its trials are done: the job's CPU time,
// summed over the ranks, and the largest number of a termination signal
// that had reached a rank when it came here (0 for none). Rank 0 comes
// last, once every trial is in; a signal that reaches another rank while
// it waits for rank 0 is passed on by `between`, and rank 0, still adding
// trials, stops the job.
struct JobEnd {
  double cpu_seconds = 0.0;
  int signal = 0;
};

JobEnd end_of_job(MPI_Comm world, double cpu_seconds, int signal, const std::function<void()>& between = {}) {
  JobEnd end;
  MPI_Request r[2];
  MPI_Iallreduce(&cpu_seconds, &end.cpu_seconds, 1, MPI_DOUBLE, MPI_SUM, world, &r[0]);
  MPI_Iallreduce(&signal, &end.signal, 1, MPI_INT, MPI_MAX, world, &r[1]);
  wait_gently(2, r, between);
  return end;
}

struct Shared {
  RunTables tab;
  RunDefinition run;
  bool keep_log = false;
};

// Rank 0: deals the chunks after those the collector holds, runs its own,
// takes every record and adds them in trial order; the keeper, when there
// is one, sees every advance of the trials in order and every signal.
// cpu_of_rank: the CPU time each other rank had used when it sent its
// latest record. Returns once every trial is in and every other rank has
// been told that no work is left.
void serve(MPI_Comm world, int ranks, const RunConfig& cfg, const OutputOptions& out, Shared& s,
           ChunkCollector& collector, CheckpointKeeper* keeper, std::vector<double>& cpu_of_rank) {
  ChunkDealer dealer(collector.next_trial(), last_trial(cfg), ranks, cfg.until ? cfg.until->check_every : 0);
  if (collector.stopped()) dealer.stop();  // a resumed run whose checkpoint met its goal
  ChunkRunner local(s.tab, s.run, cfg.model.output.distance_files, cfg.threads, s.keep_log, cfg.trials_per_thread);
  auto take = [&](RunRecord r, int from) {
    const int64_t n = static_cast<int64_t>(r.last) - r.first + 1;
    const std::array<int64_t, 7> fate = r.fate_count;
    if (from != 0) cpu_of_rank[static_cast<std::size_t>(from)] = r.cpu_seconds;
    const bool counted = !collector.stopped();
    if (const std::string e = collector.take(std::move(r), rank_name(from)); !e.empty()) abort_job(world, e);
    if (out.on_trials && counted) out.on_trials(n, fate);
    if (collector.stopped()) dealer.stop();
  };
  int32_t seen = collector.next_trial();  // the first trial not in at the keeper's last look
  int told_none = 0;  // ranks told that no work is left
  // Chunks dealt to other ranks and not yet sent back: a run that stopped
  // at its goal still takes (and lets go) every one, so that no rank is
  // left sending to a rank 0 that no longer listens.
  int64_t out_on_ranks = 0;
  bool local_open = true;
  std::string message;
  while (!collector.complete() || told_none < ranks - 1 || out_on_ranks > 0) {
    if (local_open && local.hungry()) {
      if (const auto c = dealer.deal(local.threads())) {
        local.add(c->first, c->second);
      } else {
        local.close();
        local_open = false;
      }
    }
    if (local.finished()) {
      std::this_thread::sleep_for(kRootPoll);
    } else {
      for (RunRecord& r : local.wait(local_open, kRootPoll)) take(std::move(r), 0);
    }
    for (;;) {
      int waiting = 0;
      MPI_Status st;
      MPI_Iprobe(MPI_ANY_SOURCE, kTagToRoot, world, &waiting, &st);
      if (!waiting) break;
      int n = 0;
      MPI_Get_count(&st, MPI_BYTE, &n);
      message.resize(static_cast<std::size_t>(n));
      MPI_Recv(message.data(), n, MPI_BYTE, st.MPI_SOURCE, kTagToRoot, world, MPI_STATUS_IGNORE);
      const std::string from = rank_name(st.MPI_SOURCE);
      if (n == 1 + 4 && message[0] == kAsk) {
        int32_t threads = 0;
        std::memcpy(&threads, message.data() + 1, sizeof threads);
        const auto c = dealer.deal(threads);
        const int32_t answer[2] = {c ? c->first : 1, c ? c->second : 0};
        if (!c) ++told_none;
        if (c) ++out_on_ranks;
        MPI_Send(answer, 2, MPI_INT32_T, st.MPI_SOURCE, kTagChunk, world);
      } else if (n > 1 && message[0] == kRecord) {
        RunRecord r;
        if (const std::string e = decode_run_record(message.substr(1), from, r); !e.empty()) abort_job(world, e);
        --out_on_ranks;
        take(std::move(r), st.MPI_SOURCE);
      } else if (n == 1 + 4 && message[0] == kStop && keeper) {
        int32_t sig = 0;
        std::memcpy(&sig, message.data() + 1, sizeof sig);
        keeper->stop(sig);
      } else {
        abort_job(world, from + " sent a message that is neither a request, a record nor a stop");
      }
    }
    if (keeper && collector.next_trial() != seen) {
      seen = collector.next_trial();
      keeper->trial_added();
    } else if (keeper) {
      keeper->check_signal();
    }
  }
}

// Any other rank: asks for a chunk once every trial it holds has started,
// runs them, and sends each chunk's record, with the CPU time of the rank
// so far, as soon as it is done. keeping: the run keeps a checkpoint, and
// the rank looks for a signal to pass on at least every 0.1 s.
void work(MPI_Comm world, const RunConfig& cfg, Shared& s, SignalRelay& relay, bool keeping,
          const RunClock& clock) {
  ChunkRunner runner(s.tab, s.run, cfg.model.output.distance_files, cfg.threads, s.keep_log, cfg.trials_per_thread);
  bool more = true;
  for (;;) {
    relay.pass_on();
    if (more && runner.hungry()) {
      send_gently(world, word(kAsk, runner.threads()), kTagToRoot);
      int32_t answer[2] = {1, 0};
      MPI_Request r;
      MPI_Irecv(answer, 2, MPI_INT32_T, 0, kTagChunk, world, &r);
      wait_gently(r);
      if (answer[1] < answer[0]) {
        more = false;
        runner.close();
      } else {
        runner.add(answer[0], answer[1]);
      }
      continue;
    }
    if (runner.finished()) return;
    for (RunRecord& r : runner.wait(more, keeping ? 100ms : 1000ms)) {
      r.cpu_seconds = clock.cpu_seconds();
      send_gently(world, kRecord + encode_run_record(r), kTagToRoot);
    }
  }
}

// What every checkpoint of the job holds besides its trials: the run and
// its output choices (a resumed job's as its checkpoint has them), the
// times it was resumed, the math library's verdict.
RunRecord checkpoint_frame(const RunConfig& cfg, const OutputOptions& out, const RunRecord* resume, int32_t resumes,
                           const MathLibraryCheck& math) {
  RunRecord base = resume ? *resume : checkpoint_of_run(cfg, out, out.checkpoint_every);
  base.removals_per_trial.clear();
  base.removals.clear();
  if (base.trial_log) base.trial_log->clear();
  base.checkpoint->resumes = resumes;
  base.math_matches_reference = math.matches_reference;
  base.glibc = math.glibc;
  return base;
}

}  // namespace

int run_on_ranks(MPI_Comm world, const RunConfig& cfg, const OutputOptions& out, const RunRecord* resume) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(world, &rank);
  MPI_Comm_size(world, &ranks);

  ResultFiles results;
  // From here on a termination signal waits for the checkpoint (rank 0's
  // keeper, or the word a worker sends it).
  const bool keeping = !out.checkpoint.empty();
  if (keeping) results.defer_termination_signals();
  // Every result path is checked before the first trial, on rank 0, the
  // one that writes them; a new run does not start over a checkpoint.
  int paths_ok = 1;
  if (rank == 0) {
    paths_ok = !report_error(check_result_paths(results, cfg, out));
    if (paths_ok && keeping && !resume) paths_ok = !report_error(existing_checkpoint(out.checkpoint, out.program));
  }
  MPI_Bcast(&paths_ok, 1, MPI_INT, 0, world);
  if (!paths_ok) return 1;
  // The verdict on log and exp holds for the run only if it holds on every
  // rank's machine (and, resumed, held for the processes before); rank 0
  // says so once.
  MathLibraryCheck math = check_math_library();
  int matches = math.matches_reference, all_match = 0;
  MPI_Allreduce(&matches, &all_match, 1, MPI_INT, MPI_MIN, world);
  math.matches_reference = all_match != 0;
  if (rank == 0 && !math.matches_reference) report_error(kMathLibraryNotice);
  if (resume) math.matches_reference = math.matches_reference && resume->math_matches_reference;
  // The lanes' log and exp likewise: on every rank, or on none.
  int lanes_here = check_log_exp_lanes(), lanes_everywhere = 0;
  MPI_Allreduce(&lanes_here, &lanes_everywhere, 1, MPI_INT, MPI_MIN, world);
  const bool lanes = uses_log_exp_lanes(cfg, lanes_everywhere != 0);

  const RunClock clock;
  Shared s;
  Accumulators acc;
  Ran2 g;
  init_run(cfg, s.tab, acc, g);
  s.tab.log_exp_lanes = lanes;
  // Only rank 0 adds trials up; the others' survival table (12 bytes a
  // step) is given back at once.
  if (rank != 0) acc = Accumulators{};
  s.run = definition_of(cfg);
  s.keep_log = !out.trial_log.empty();
  NodeTable table(world, uses_gaussian_table(cfg, lanes), cfg.gaussian_table, cfg.threads,
                  lanes ? LogExp::lanes : LogExp::library);
  s.tab.gaussian_table = table.get();

  ChunkCollector collector(s.run, cfg.first_trial, last_trial(cfg), acc, s.keep_log,
                           !out.partial.empty() || keeping || cfg.until.has_value());
  if (cfg.until) {
    collector.stop_when([goal = *cfg.until](int32_t last, const Accumulators& a) {
      return stops_after(goal, last, a.fate_count);
    });
  }
  if (rank != 0) {
    SignalRelay relay(world, results);
    work(world, cfg, s, relay, keeping, clock);
    end_of_job(world, clock.cpu_seconds(), results.deferred_signal(), [&relay] { relay.pass_on(); });
    return 0;
  }

  // A resumed run: the checkpoint's trials go in first, as the one chunk
  // they are; the dealer starts after them.
  if (resume && resume->last >= resume->first) {
    if (const std::string e = collector.take(*resume, "the checkpoint " + out.checkpoint); !e.empty()) {
      abort_job(world, e);
    }
  }
  const double wall_before = resume ? resume->wall_seconds : 0.0;
  const double cpu_before = resume ? resume->cpu_seconds : 0.0;
  const int32_t resumes = resume ? resume->checkpoint->resumes + 1 : 0;
  std::vector<double> cpu_of_rank(static_cast<std::size_t>(ranks), 0.0);

  // The checkpoint: what a checkpoint of this run holds besides its trials
  // (base), and the state after the last trial the collector added.
  RunRecord base, state;
  std::optional<CheckpointKeeper> keeper;
  if (keeping) {
    base = checkpoint_frame(cfg, out, resume, resumes, math);
    const auto up_to_date = [&]() -> const RunRecord& {
      state = base;
      state.removals_per_trial = collector.removals().removals_per_trial;
      state.removals = collector.removals().removals;
      if (s.keep_log) state.trial_log = collector.log();
      RunMeasures m;
      m.wall_seconds = wall_before + clock.wall_seconds();
      m.cpu_seconds = cpu_before + clock.cpu_seconds() + std::accumulate(cpu_of_rank.begin(), cpu_of_rank.end(), 0.0);
      m.deviates = collector.deviates();
      bring_up_to_date(state, collector.next_trial() - 1, acc, nullptr, m);
      return state;
    };
    // Once the checkpoint is written the whole job ends, the other ranks
    // with it, whatever they are doing; the status is that of the signal.
    const auto end_job = [&results, world](int sig) {
      results.remove_temporaries();
      MPI_Abort(world, 128 + sig);
    };
    keeper.emplace(results, out.checkpoint, out.checkpoint_every, up_to_date, out.program, end_job);
    keeper->check_signal();  // one that came while the run was set up
  }

  serve(world, ranks, cfg, out, s, collector, keeper ? &*keeper : nullptr, cpu_of_rank);
  const double wall = clock.wall_seconds();
  // Rank 0's own signal goes first; then one that reached another rank.
  const JobEnd end = end_of_job(world, clock.cpu_seconds(), 0);
  if (keeper) {
    keeper->check_signal();
    if (end.signal != 0) keeper->stop(end.signal);
  }

  RunMeasures measures;
  measures.wall_seconds = wall_before + wall;
  measures.cpu_seconds = cpu_before + end.cpu_seconds;
  measures.trials_run = static_cast<int64_t>(collector.next_trial()) - cfg.first_trial;
  if (measures.trials_run < 0) measures.trials_run = 0;
  measures.deviates = collector.deviates();
  measures.gaussian_table = table.get() != nullptr;
  measures.math_library = math;
  measures.log_exp_lanes = lanes;
  measures.log_exp_lanes_match_library = lanes_everywhere != 0;
  measures.resumes = resumes;
  measures.mpi_ranks = ranks;
  if (cfg.until) measures.goal_max_trials = cfg.model.run.trials;
  if (out.after_trials) out.after_trials();
  finish_accumulators(acc, s.tab.analyze2.ntrial);
  RunRecord rec = collector.removals();
  if (!out.trial_log.empty()) rec.trial_log = collector.log();
  rec.math_matches_reference = math.matches_reference;
  rec.glibc = math.glibc;
  // Once the results are staged a signal acts at once again, as in a run
  // without a checkpoint: removing what was staged, touching no result.
  const std::function<void()> before_commit = [&keeper] {
    if (keeper) keeper->stop_deferring();
  };
  int status = 0;
  if (collector.stopped()) {
    // Stopped at the goal: the results of the run of that many trials.
    RunConfig stopped = cfg;
    RunTables stopped_tab;
    Accumulators stopped_acc;
    restate_as_run_of(collector.next_trial() - 1, rec, acc, stopped, stopped_tab, stopped_acc);
    status = write_run(results, stopped, out, stopped_tab, stopped_acc, rec, measures, before_commit);
  } else {
    status = write_run(results, cfg, out, s.tab, acc, rec, measures, before_commit);
  }
  if (status == 0 && keeper) keeper->remove();
  return status;
}

}  // namespace radsim::mpi
