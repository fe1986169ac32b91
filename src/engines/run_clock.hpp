// Wall-clock and process CPU time since construction.
#pragma once

#include <time.h>

#include <chrono>

namespace radsim {

class RunClock {
 public:
  RunClock() : wall0_(std::chrono::steady_clock::now()), cpu0_(process_cpu()) {}

  double wall_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count();
  }
  // CPU time of all threads of the process.
  double cpu_seconds() const { return process_cpu() - cpu0_; }

 private:
  static double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  }

  std::chrono::steady_clock::time_point wall0_;
  double cpu0_;
};

}  // namespace radsim
