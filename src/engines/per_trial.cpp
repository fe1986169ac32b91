#include "engines/per_trial.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engines/interleaved.hpp"
#include "engines/wait_calling.hpp"
#include "engines/start_threads.hpp"
#include "records/survival.hpp"
#include "engines/run_config.hpp"

namespace radsim {

namespace {

struct Finished {
  TrialState tr;
  uint64_t draws = 0;
  bool done = false;
};

// Trials are handed out by an atomic counter; a finished trial waits in a
// ring of slots, indexed by trial number, until every earlier one has been
// added. A thread whose next trial would not fit in the ring (one trial
// still running far behind the others) waits for room.
class WorkSharing {
 public:
  WorkSharing(const RunTables& tab, uint64_t seed, int32_t first, int32_t last, int32_t threads, int32_t window,
              int32_t per_thread)
      : tab_(tab),
        seed_(seed),
        last_(last),
        threads_(threads),
        per_thread_(per_thread),
        window_(std::min<int64_t>(window > 0 ? window : per_trial_window(threads),
                                  static_cast<int64_t>(last) - first + 1)),
        slots_(static_cast<std::size_t>(window_)),
        next_(first),
        applied_(first) {}

  void run(Accumulators& acc, const TrialDrawsCallback& on_trial, const WaitingCallback& waiting,
           const RunStop* stop) {
    std::vector<std::thread> workers;
    start_threads(workers, threads_, [this] { work(); }, [this] { close(); });
    const int32_t ntrial = tab_.analyze2.ntrial;
    const auto stopped = [stop] { return stop != nullptr && stop->requested(); };
    // While it waits, the caller looks for a stop at every interval.
    const WaitingCallback wait_and_look = stop == nullptr ? waiting : [&waiting] {
      if (waiting) waiting();
    };
    Finished f;
    for (int64_t k = applied_; k <= last_ && !stopped(); ++k) {
      Finished& slot = slot_of(k);
      {
        std::unique_lock lk(mu_);
        wait_calling(done_cv_, lk, [&slot, &stopped] { return slot.done || stopped(); }, wait_and_look);
        if (!slot.done) break;  // stopped while the trial in front still ran
        f = slot;
        slot.done = false;
        applied_ = k + 1;
      }
      room_cv_.notify_all();
      apply_trial(acc, ntrial, f.tr);
      if (on_trial) on_trial(static_cast<int32_t>(k), f.tr, f.draws);
    }
    close();
    for (std::thread& t : workers) t.join();
  }

 private:
  // No worker takes a trial after this; those running finish theirs.
  void close() {
    {
      std::lock_guard lk(mu_);
      next_.store(last_ + 1, std::memory_order_relaxed);
      closed_ = true;
    }
    room_cv_.notify_all();
  }

  Finished& slot_of(int64_t k) { return slots_[static_cast<std::size_t>(k % window_)]; }

  struct Ticket {
    int64_t trial = 0;
  };

  // The thread's trials, per_thread_ of them in flight. A trial taken from
  // the counter whose slot in the ring is still held by an earlier one
  // waits (pending) while the thread steps the others; only a thread with
  // none in flight waits for room.
  void work() {
    int64_t pending = 0;  // a trial taken but not yet started; 0: none
    const auto next = [&](bool may_wait) -> std::optional<Ticket> {
      if (pending == 0) {
        pending = next_.fetch_add(1, std::memory_order_relaxed);
        if (pending > last_) {
          pending = last_ + 1;  // stays past the end
          return std::nullopt;
        }
      }
      if (pending > last_) return std::nullopt;
      const int64_t k = pending;
      {
        std::unique_lock lk(mu_);
        const auto room = [&] { return k < applied_ + window_; };
        if (may_wait) room_cv_.wait(lk, [&] { return closed_ || room(); });
        if (closed_) {  // the caller adds no more trials: none is started
          pending = last_ + 1;
          return std::nullopt;
        }
        if (!room()) return std::nullopt;
      }
      pending = 0;
      return Ticket{k};
    };
    const auto done = [this](const Ticket& t, const TrialState& tr, uint64_t draws) {
      Finished& slot = slot_of(t.trial);
      bool head;
      {
        std::lock_guard lk(mu_);
        slot.tr = tr;
        slot.draws = draws;
        slot.done = true;
        head = t.trial == applied_;
      }
      if (head) done_cv_.notify_one();
    };
    run_interleaved<Ticket>(tab_, seed_, per_thread_, next, done);
  }

  const RunTables& tab_;
  const uint64_t seed_;
  const int64_t last_;
  const int32_t threads_;
  const int32_t per_thread_;
  const int64_t window_;
  std::vector<Finished> slots_;
  std::atomic<int64_t> next_;  // the next trial not yet handed out

  std::mutex mu_;
  std::condition_variable done_cv_;  // the caller waits for the next trial in order
  std::condition_variable room_cv_;  // workers wait for a free slot
  int64_t applied_;                  // the next trial to add (guarded by mu_)
  bool closed_ = false;              // the caller adds no more trials (guarded by mu_)
};

}  // namespace

void run_trials_per_trial(const RunTables& tab, Accumulators& acc, uint64_t seed, int32_t first,
                          int32_t last, int32_t threads, const TrialDrawsCallback& on_trial,
                          int32_t window, const WaitingCallback& waiting, const RunStop* stop,
                          int32_t per_thread) {
  if (last < first) return;
  if (per_thread < 1) per_thread = kDefaultTrialsPerThread;
  if (threads <= 1 && per_thread == 1) {
    TrialState tr;
    for (int32_t k = first; k <= last && !(stop != nullptr && stop->requested()); ++k) {
      PhiloxStream s(seed, static_cast<uint64_t>(k));
      run_trial(tab, tr, s);
      apply_trial(acc, tab.analyze2.ntrial, tr);
      if (on_trial) on_trial(k, tr, trial_draws(s, tr));
    }
    return;
  }
  WorkSharing w(tab, seed, first, last, std::max(threads, 1), window, per_thread);
  w.run(acc, on_trial, waiting, stop);
}

}  // namespace radsim
