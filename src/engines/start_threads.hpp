// The engines' worker threads, started so that a system that refuses one
// (too many threads for its limits, no memory for a stack) ends the run
// with an error, never with std::terminate: the threads already running
// are let go and joined, and ThreadStartError says how many could start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engines/worker_signals.hpp"

namespace radsim {

// A run could not start the threads asked for. Its message reads as a
// sentence after the program's name: "cannot start thread 3001 of 5000:
// Resource temporarily unavailable (ask for fewer threads)".
class ThreadStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts `count` threads running body() into `threads` (empty before),
// with the termination signals held as WorkersStartWithSignalsHeld holds
// them. No body starts before every thread has: a worker that allocated
// its trial's state while the others' stacks were still being mapped could
// meet a full address space in its own thread, where nothing catches it.
// When the system refuses one, the threads started return without running
// body, release() is called on this thread (it must make every body return
// soon: close the work queue, request the stop), the threads are joined
// and ThreadStartError is thrown.
template <class Body, class Release>
void start_threads(std::vector<std::thread>& threads, int32_t count, const Body& body, Release&& release) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int state = 0;  // 0 starting, 1 run, 2 every thread could not start
  };
  const auto gate = std::make_shared<Gate>();
  const auto set = [&gate](int state) {
    {
      const std::lock_guard<std::mutex> lk(gate->m);
      gate->state = state;
    }
    gate->cv.notify_all();
  };
  const auto gated = [gate, body] {
    {
      std::unique_lock<std::mutex> lk(gate->m);
      gate->cv.wait(lk, [&] { return gate->state != 0; });
      if (gate->state != 1) return;
    }
    body();
  };
  std::string failure;
  threads.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  {
    const WorkersStartWithSignalsHeld held;
    for (int32_t i = 0; i < count; ++i) {
      try {
        threads.emplace_back(gated);
      } catch (const std::system_error& e) {
        failure = "cannot start thread " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                  e.code().message() + " (ask for fewer threads)";
        break;
      } catch (const std::bad_alloc&) {
        // The thread's own record could not be allocated: the address
        // space is as full as when its stack cannot be mapped.
        failure = "cannot start thread " + std::to_string(i + 1) + " of " + std::to_string(count) +
                  ": Cannot allocate memory (ask for fewer threads)";
        break;
      }
    }
  }
  if (failure.empty()) {
    set(1);
    return;
  }
  set(2);
  std::forward<Release>(release)();
  for (std::thread& t : threads) t.join();
  threads.clear();
  throw ThreadStartError(failure);
}

// Runs f(), which returns an exit status, and returns it; a run in it that
// could not start its threads has joined those that did, and ends here
// with "<program>: message" and `after` (if any) on standard error and
// exit status 1.
template <class F>
int reporting_thread_failures(const std::string& program, F&& f, const std::string& after = "") {
  try {
    return std::forward<F>(f)();
  } catch (const ThreadStartError& e) {
    std::fprintf(stderr, "%s: %s%s\n", program.c_str(), e.what(), after.c_str());
    return 1;
  }
}

}  // namespace radsim
