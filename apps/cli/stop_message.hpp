// One line on standard error when SIGINT, SIGTERM or SIGHUP ends the
// process while this is installed (a signal that is ignored, as under
// nohup, stays ignored); the process then ends by that signal as it would
// have. A handler installed later (ResultFiles, the plotting process's
// forwarding) takes its place while it lives, and it comes back after.
#pragma once

#include <signal.h>

#include <string>

namespace radsim::cli {

class StopMessage {
 public:
  // line is written as given, with "SIGTERM" (or the signal's name) in
  // place of "{signal}".
  explicit StopMessage(const std::string& line);
  ~StopMessage();
  StopMessage(const StopMessage&) = delete;
  StopMessage& operator=(const StopMessage&) = delete;

 private:
  struct sigaction previous_[3];
  bool replaced_[3] = {false, false, false};
};

}  // namespace radsim::cli
