// Signals held back in the calling thread for the life of an object: the
// mask is restored when it goes, and a signal that came meanwhile is
// delivered then. Threads started while it lives inherit the mask and
// keep it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <initializer_list>
#include <span>

namespace radsim {

inline sigset_t signal_set(std::span<const int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  return set;
}
inline sigset_t signal_set(std::initializer_list<int> signals) {
  return signal_set(std::span<const int>(signals.begin(), signals.size()));
}

class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old_); }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace radsim
