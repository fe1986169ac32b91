#include "cli/stop_message.hpp"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace radsim::cli {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// The line, split at "{signal}"; written from the handler with write(2).
char g_before[512];
char g_after[512];
bool g_named = false;  // whether the line names the signal

void write_text(const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, s, left);
    if (n <= 0) return;
    s += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void say_and_reraise(int sig) {
  write_text(g_before);
  if (g_named) {
    const char* name = sigabbrev_np(sig);
    write_text("SIG");
    write_text(name != nullptr ? name : "?");
  }
  write_text(g_after);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void copy_into(char* to, std::size_t size, const std::string& from) {
  const std::size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

StopMessage::StopMessage(const std::string& line) {
  const std::size_t at = line.find("{signal}");
  g_named = at != std::string::npos;
  copy_into(g_before, sizeof g_before, g_named ? line.substr(0, at) : line + "\n");
  copy_into(g_after, sizeof g_after, g_named ? line.substr(at + 8) + "\n" : "");
  struct sigaction act {};
  act.sa_handler = say_and_reraise;
  sigemptyset(&act.sa_mask);
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
    replaced_[i] = ::sigaction(kSignals[i], &act, nullptr) == 0;
  }
}

StopMessage::~StopMessage() {
  for (int i = 0; i < 3; ++i) {
    if (replaced_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

}  // namespace radsim::cli
