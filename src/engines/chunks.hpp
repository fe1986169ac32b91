// The bookkeeping of a run shared among processes, on the process that
// writes its results: which trials go out next, and the records of the
// chunks that come back, added up in trial order.
//
// Chunks come back in any order (a chunk holding a long trial finishes
// after later ones); ChunkCollector adds each to the accumulators once
// every earlier trial is in, exactly as radsim merge adds partials, so the
// results are the bytes of one process running every trial. It is the one
// place where the counts of such a run meet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "records/records.hpp"
#include "run_records/run_record.hpp"

namespace radsim {

// Hands out trials first..last in chunks, in trial order, to `ranks`
// processes as they ask: large chunks first and smaller ones towards the
// end, so that the processes finish together. A chunk is half the trials
// left shared among the processes, at most kMaxPerThread trials for each
// thread of the asking process (a chunk of far trials is then some seconds
// of work: the progress line moves, and the memory of trials finished out
// of order stays small), and at the end single trials.
class ChunkDealer {
 public:
  static constexpr int32_t kMaxPerThread = 64;

  ChunkDealer(int32_t first, int32_t last, int32_t ranks) : next_(first), last_(last), ranks_(ranks) {}

  // The next chunk for a process of `threads` threads; none once every
  // trial has been dealt.
  std::optional<std::pair<int32_t, int32_t>> deal(int32_t threads);

  int64_t left() const { return static_cast<int64_t>(last_) - next_ + 1; }

 private:
  int32_t next_;
  int32_t last_;
  int32_t ranks_;
};

class ChunkCollector {
 public:
  // Trials first..last of the run `run` into acc (fresh from init_run).
  // keep_log: collect the trial log rows; keep_removals: collect the
  // removals of every trial in order (for a partial or a checkpoint). A
  // resumed run gives it its checkpoint first, as the chunk of the trials
  // it holds.
  ChunkCollector(const RunDefinition& run, int32_t first, int32_t last, Accumulators& acc, bool keep_log,
                 bool keep_removals);

  // Takes the record of a chunk that `from` ran and adds it, with every
  // chunk that was waiting for it, in trial order. Returns "" or what is
  // wrong with it: another run, trials outside the run or already in, no
  // trial log rows when they are collected.
  std::string take(RunRecord r, const std::string& from);

  bool complete() const { return next_ > last_; }
  // The first trial not yet added.
  int32_t next_trial() const { return next_; }

  // Trial log rows of the trials added, in order, without the header.
  const std::string& log() const { return log_; }
  // With keep_removals: the removals of the trials added, in order.
  const RunRecord& removals() const { return removals_; }
  // Deviates drawn by the trials added.
  uint64_t deviates() const { return deviates_; }

 private:
  const RunDefinition run_;
  const int32_t last_;
  Accumulators& acc_;
  const bool keep_log_;
  const bool keep_removals_;
  int32_t next_;
  std::map<int32_t, RunRecord> waiting_;  // by first trial
  std::string log_;
  RunRecord removals_;
  uint64_t deviates_ = 0;
};

}  // namespace radsim
