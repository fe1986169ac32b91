// The engines' worker threads, started so that a system that refuses one
// (too many threads for its limits, no memory for a stack) ends the run
// with an error, never with std::terminate: the threads already running
// are let go and joined, and ThreadStartError says how many could start.
#pragma once

#include <cstdint>
#include <cstdio>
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
// them. When the system refuses one, release() is called on this thread
// (it must make every body return soon: close the work queue, request the
// stop), the threads started are joined and ThreadStartError is thrown.
template <class Body, class Release>
void start_threads(std::vector<std::thread>& threads, int32_t count, const Body& body, Release&& release) {
  std::string failure;
  threads.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  {
    const WorkersStartWithSignalsHeld held;
    for (int32_t i = 0; i < count; ++i) {
      try {
        threads.emplace_back(body);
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
  if (failure.empty()) return;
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
