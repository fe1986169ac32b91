#include "cli/plot_script.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace radsim::cli {

namespace fs = std::filesystem;

namespace {

// Debian's interpreter, the one with python3-matplotlib; not whatever
// python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kScriptName = "radsim_plot.py";

// The script next to the executable (where the build puts a copy), else the
// one in the source tree the executable was built from.
std::string find_script() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = exe.parent_path() / kScriptName;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  const fs::path source = RADSIM_PLOT_SCRIPT_SOURCE;
  if (fs::is_regular_file(source, ec)) return source.string();
  return {};
}

constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// While the script runs, a termination signal is passed on to it and
// remembered: radsim ends once the script has, never leaving it behind.
volatile sig_atomic_t g_script = 0;
volatile sig_atomic_t g_stopped_by = 0;

extern "C" void pass_on_to_script(int sig) {
  if (g_stopped_by == 0) g_stopped_by = sig;
  if (g_script > 0) ::kill(static_cast<pid_t>(g_script), sig);
}

// Installs pass_on_to_script (a signal that is ignored stays ignored) and
// restores the handlers before it when it goes.
class ScriptSignals {
 public:
  ScriptSignals() {
    g_script = 0;
    g_stopped_by = 0;
    struct sigaction act {};
    act.sa_handler = pass_on_to_script;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < 3; ++i) {
      if (sigaction(kStopSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
      replaced_[i] = sigaction(kStopSignals[i], &act, nullptr) == 0;
    }
  }
  ~ScriptSignals() {
    for (int i = 0; i < 3; ++i) {
      if (replaced_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    g_script = 0;
  }
  ScriptSignals(const ScriptSignals&) = delete;
  ScriptSignals& operator=(const ScriptSignals&) = delete;

 private:
  struct sigaction previous_[3];
  bool replaced_[3] = {false, false, false};
};

// Ends this process by the signal that stopped the script, as it would
// have ended without the script.
[[noreturn]] void end_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Starts the interpreter with an argument vector (no shell: the paths are
// the user's), writes the data to its standard input and waits for it.
int run_script(const std::string& who, const std::string& script, const std::vector<std::string>& args,
               const std::string& data, const std::string& on_stop) {
  auto plot_error = [&who](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", who.c_str(), message.c_str());
    return 1;
  };
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return plot_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv_s{kPython, "-I", script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], STDIN_FILENO);
  // The script must see a closed pipe as an error, not die of SIGPIPE, and
  // this process ignores SIGPIPE while it writes: restore the default there.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The script starts with no signal blocked, whatever this process holds.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const ScriptSignals passing_on;
  pid_t pid = 0;
  int rc = 0;
  {
    // No signal between the start and the record of whom to pass it to.
    sigset_t stop_signals, before;
    sigemptyset(&stop_signals);
    for (const int sig : kStopSignals) sigaddset(&stop_signals, sig);
    sigprocmask(SIG_BLOCK, &stop_signals, &before);
    rc = posix_spawn(&pid, kPython, &fa, &attr, argv.data(), environ);
    if (rc == 0) g_script = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return plot_error(std::string("cannot start ") + kPython + ": " + std::strerror(rc) +
                      " (the plots need Debian's python3 with python3-matplotlib)");
  }

  signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < data.size() && g_stopped_by == 0) {
    const ssize_t n = write(fds[1], data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the script stopped reading; its status tells why
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return plot_error(std::string("waitpid: ") + std::strerror(errno));
  }
  if (const int sig = g_stopped_by; sig != 0) {
    std::fprintf(stderr, "%s: stopped by SIG%s; the plotting process ended with it, leaving no picture half "
                 "written%s\n", who.c_str(), sigabbrev_np(sig), on_stop.c_str());
    std::fflush(stderr);
    end_by(sig);
  }
  if (WIFSIGNALED(status)) {
    return plot_error(script + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  if (WEXITSTATUS(status) != 0) return 1;  // the script has said what went wrong
  if (done < data.size()) return plot_error(script + " did not read all its data");
  return 0;
}

}  // namespace

int run_plot_script(const std::string& who, const std::vector<std::string>& args, const std::string& data,
                    const std::string& on_stop) {
  const std::string script = find_script();
  if (script.empty()) {
    std::fprintf(stderr, "%s: cannot find %s next to the executable or at %s\n", who.c_str(), kScriptName,
                 RADSIM_PLOT_SCRIPT_SOURCE);
    return 1;
  }
  return run_script(who, script, args, data, on_stop);
}

}  // namespace radsim::cli
