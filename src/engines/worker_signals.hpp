// Worker threads of the engines start with the termination signals
// (SIGINT, SIGTERM, SIGHUP) blocked, so that the kernel delivers them to a
// thread that waits (the one adding trials in order, or a caller's) and
// never to a thread deep in a trial's arithmetic. A run keeping a
// checkpoint then sees the signal within its waiting interval however long
// the trial in front runs; so does a thread sanitizer's runtime, which
// hands a signal to its handler only when the receiving thread next calls
// into the runtime.
#pragma once

#include <signal.h>

#include "records/signals_held.hpp"

namespace radsim {

// Blocks the termination signals in the calling thread while it exists:
// the worker threads started meanwhile inherit that mask and keep it.
class WorkersStartWithSignalsHeld {
 public:
  WorkersStartWithSignalsHeld() : held_(signal_set({SIGINT, SIGTERM, SIGHUP})) {}

 private:
  SignalsHeld held_;
};

}  // namespace radsim
