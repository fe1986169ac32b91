/*
 * Runs a program as a child process with its output captured in files, and reports how it ended.
 * The constructor prepares paths, arguments and environment before it forks and execs. Either wait
 * call reaps the child and stores the result in status_; a negative status_ means not yet reaped,
 * so later calls return the stored value instead of waiting on a dead pid. The captured output is
 * readable only while the object lives, since the destructor removes it.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <stdexcept>

#include "support.hpp"

namespace radsim::test {

namespace fs = std::filesystem;

Child::Child(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
             const ChildOptions& opt) {
  fs::create_directories(dir);
  static int serial = 0;
  // The pid keeps concurrent test processes apart, the serial number the children of one process.
  capture_ = fs::temp_directory_path() /
             ("radsim_capture_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
  fs::create_directories(capture_);
  const std::string out_path = (capture_ / "stdout").string();
  const std::string err_path = (capture_ / "stderr").string();
  // Built before the fork, because allocating in the child could hang on a heap lock another
  // thread held.
  ArgVector argv(program, args);
  ArgVector env = environment_with(opt.extra_env);
  own_env_ = !opt.extra_env.empty();
  const std::string dir_s = dir.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out =
        opt.stdout_fd >= 0 ? opt.stdout_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir_s.c_str()) != 0) {
      // _exit skips the atexit handlers and stdio buffers inherited from the parent.
      _exit(127);
    }
    // Ignored signals stay ignored across exec, so the parent's dispositions must be reset here.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaction(sig, &dfl, nullptr);
    // With the signal ignored, a write past the file size limit fails with EFBIG instead of
    // killing the program.
    if (opt.ignore_sigxfsz) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ign, nullptr);
    }
    if (opt.file_size_limit >= 0) {
      const rlimit lim{static_cast<rlim_t>(opt.file_size_limit), static_cast<rlim_t>(opt.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
    }
    if (opt.address_space_limit >= 0) {
      const rlimit lim{static_cast<rlim_t>(opt.address_space_limit), static_cast<rlim_t>(opt.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(127);
    }
    // The signal mask survives exec too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv.data()[0], argv.data(), env.data());
    _exit(127);
  }
}

Child::~Child() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::error_code ec;
  fs::remove_all(capture_, ec);
}

int Child::wait() {
  if (status_ >= 0) return status_;
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Death by signal n gives 128 + n, so SIGKILL (9) reads as 137.
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return status_;
}

int Child::wait_at_most(std::chrono::milliseconds limit) {
  if (status_ >= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  while (true) {
    const pid_t r = waitpid(pid_, &wstatus, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    // Checked after the poll, so even a zero limit looks once. On timeout wait() still stores the
    // real status, which later calls return instead of -1.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      wait();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return status_;
}

std::string Child::out() const { return read_file(capture_ / "stdout"); }
std::string Child::err() const {
  const std::string err = read_file(capture_ / "stderr");
  return own_env_ ? err : without_math_notice(err);
}

std::string built_program(const std::string& name) {
  return (fs::path(RADSIM_CLI).parent_path() / name).string();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace radsim::test
