// The wait of the thread that adds trials in trial order for the next one
// to finish, shared by the engines that run trials on other threads. With
// a waiting callback the lock is released every kWaitingInterval to call
// it, so that a run keeping a checkpoint notices a termination signal even
// while one trial runs for long.
#pragma once

#include <condition_variable>
#include <mutex>

#include "engines/run_config.hpp"

namespace radsim {

template <class Ready>
void wait_calling(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, Ready ready,
                  const WaitingCallback& waiting) {
  if (!waiting) {
    cv.wait(lk, ready);
    return;
  }
  while (!cv.wait_for(lk, kWaitingInterval, ready)) {
    lk.unlock();
    waiting();
    lk.lock();
  }
}

}  // namespace radsim
