#include "mpi/mpi_run.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engines/chunk_runner.hpp"
#include "engines/chunks.hpp"
#include "engines/run_clock.hpp"
#include "mpi/node_table.hpp"
#include "records/survival.hpp"
#include "run_records/math_library.hpp"
#include "run_records/run_summary.hpp"

namespace radsim::mpi {

namespace {

using namespace std::chrono_literals;

constexpr int kTagToRoot = 1;  // a rank's request for work, or the record of a chunk it ran
constexpr int kTagChunk = 2;   // rank 0's answer to a request: the next chunk, or none
constexpr char kAsk = 'A';     // first byte of a request; an int32 thread count follows
constexpr char kRecord = 'R';  // first byte of a record; the record's bytes follow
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

// Waits for a request to complete without spinning in MPI.
void wait_gently(MPI_Request& request) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (!done) {
    std::this_thread::sleep_for(kWaitPoll);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

// Sends to rank 0.
void send_gently(MPI_Comm world, const std::string& bytes, int tag) {
  MPI_Request r;
  MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, tag, world, &r);
  wait_gently(r);
}

std::string rank_name(int rank) { return "rank " + std::to_string(rank); }

struct Shared {
  RunTables tab;
  RunDefinition run;
  bool keep_log = false;
};

// Rank 0: deals the chunks, runs its own, takes every record and adds
// them in trial order. Returns once every trial is in and every other
// rank has been told that no work is left.
void serve(MPI_Comm world, int ranks, const RunConfig& cfg, const OutputOptions& out, Shared& s,
           ChunkCollector& collector) {
  ChunkDealer dealer(cfg.first_trial, last_trial(cfg), ranks);
  ChunkRunner local(s.tab, s.run, cfg.variant.distance_files, cfg.threads, s.keep_log);
  auto take = [&](RunRecord r, const std::string& from) {
    const int64_t n = static_cast<int64_t>(r.last) - r.first + 1;
    const std::array<int64_t, 7> fate = r.fate_count;
    if (const std::string e = collector.take(std::move(r), from); !e.empty()) abort_job(world, e);
    if (out.on_trials) out.on_trials(n, fate);
  };
  int told_none = 0;  // ranks told that no work is left
  bool local_open = true;
  std::string message;
  while (!collector.complete() || told_none < ranks - 1) {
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
      for (RunRecord& r : local.wait(local_open, kRootPoll)) take(std::move(r), rank_name(0));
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
        MPI_Send(answer, 2, MPI_INT32_T, st.MPI_SOURCE, kTagChunk, world);
      } else if (n > 1 && message[0] == kRecord) {
        RunRecord r;
        if (const std::string e = decode_run_record(message.substr(1), from, r); !e.empty()) abort_job(world, e);
        take(std::move(r), from);
      } else {
        abort_job(world, from + " sent a message that is neither a request nor a record");
      }
    }
  }
}

// Any other rank: asks for a chunk once every trial it holds has started,
// runs them, and sends each chunk's record as soon as it is done. (The
// request's thread count goes in the machine's byte order: the ranks of a
// job run one program on machines of one kind.)
void work(MPI_Comm world, const RunConfig& cfg, Shared& s) {
  ChunkRunner runner(s.tab, s.run, cfg.variant.distance_files, cfg.threads, s.keep_log);
  bool more = true;
  for (;;) {
    if (more && runner.hungry()) {
      std::string ask(1 + sizeof(int32_t), kAsk);
      const int32_t threads = runner.threads();
      std::memcpy(ask.data() + 1, &threads, sizeof threads);
      send_gently(world, ask, kTagToRoot);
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
    for (const RunRecord& r : runner.wait(more, 1000ms)) send_gently(world, kRecord + encode_run_record(r), kTagToRoot);
  }
}

}  // namespace

int run_on_ranks(MPI_Comm world, const RunConfig& cfg, const OutputOptions& out) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(world, &rank);
  MPI_Comm_size(world, &ranks);

  // Every result path is checked before the first trial, on rank 0, the
  // one that writes them.
  ResultFiles results;
  int paths_ok = 1;
  if (rank == 0) paths_ok = !report_error(check_result_paths(results, cfg, out));
  MPI_Bcast(&paths_ok, 1, MPI_INT, 0, world);
  if (!paths_ok) return 1;
  // The verdict on log and exp holds for the run only if it holds on every
  // rank's machine; rank 0 says so once.
  MathLibraryCheck math = check_math_library();
  int matches = math.matches_reference, all_match = 0;
  MPI_Allreduce(&matches, &all_match, 1, MPI_INT, MPI_MIN, world);
  math.matches_reference = all_match != 0;
  if (rank == 0 && !math.matches_reference) report_error(kMathLibraryNotice);

  const RunClock clock;
  Shared s;
  Accumulators acc;
  Ran2 g;
  init_run(cfg, s.tab, acc, g);
  // Only rank 0 adds trials up; the others' survival table (12 bytes a
  // step) is given back at once.
  if (rank != 0) acc = Accumulators{};
  s.run = definition_of(cfg);
  s.keep_log = !out.trial_log.empty();
  NodeTable table(world, uses_gaussian_table(cfg), cfg.gaussian_table, cfg.threads);
  s.tab.gaussian_table = table.get();

  ChunkCollector collector(s.run, cfg.first_trial, last_trial(cfg), acc, s.keep_log, !out.partial.empty());
  if (rank == 0) {
    serve(world, ranks, cfg, out, s, collector);
  } else {
    work(world, cfg, s);
  }
  const double wall = clock.wall_seconds();
  // The job's CPU time, summed over the ranks once every one is done.
  double cpu = clock.cpu_seconds(), total_cpu = 0.0;
  MPI_Request r;
  MPI_Iallreduce(&cpu, &total_cpu, 1, MPI_DOUBLE, MPI_SUM, world, &r);
  wait_gently(r);
  if (rank != 0) return 0;

  RunMeasures measures;
  measures.wall_seconds = wall;
  measures.cpu_seconds = total_cpu;
  measures.trials_run = static_cast<int64_t>(last_trial(cfg)) - cfg.first_trial + 1;
  if (measures.trials_run < 0) measures.trials_run = 0;
  measures.deviates = collector.deviates();
  measures.gaussian_table = table.get() != nullptr;
  measures.math_library = math;
  measures.mpi_ranks = ranks;
  if (out.after_trials) out.after_trials();
  finish_accumulators(acc, s.tab.analyze2.ntrial);
  RunRecord rec = collector.removals();
  if (!out.trial_log.empty()) rec.trial_log = collector.log();
  rec.math_matches_reference = math.matches_reference;
  rec.glibc = math.glibc;
  return write_run(results, cfg, out, s.tab, acc, rec, measures);
}

}  // namespace radsim::mpi
