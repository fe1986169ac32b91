#include "analyze_chem/result_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "records/signals_held.hpp"

namespace radsim {

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};
constexpr int kNumSignals = sizeof kSignals / sizeof kSignals[0];

// Temporary files the signal handler removes. A slot's path is written
// before its flag is set, and the flag is cleared before the slot is
// reused, so the handler only ever sees complete paths.
struct TempSlot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
constexpr int kSlots = 16;
TempSlot g_slots[kSlots];
struct sigaction g_previous[kNumSignals];
bool g_replaced[kNumSignals];
bool g_active = false;

// Deferral of SIGINT, SIGTERM and SIGHUP for a run that keeps a checkpoint
// (lock-free atomics: the handler may run on any thread).
std::atomic<int> g_defer{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool deferrable(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

void unlink_temps() {
  for (TempSlot& s : g_slots) {
    if (s.used) ::unlink(s.path);
  }
}

extern "C" void remove_temps_and_reraise(int sig) {
  if (deferrable(sig) && g_defer.load() != 0) {
    int none = 0;
    g_pending.compare_exchange_strong(none, sig);
    return;
  }
  for (TempSlot& s : g_slots) {
    if (s.used) ::unlink(s.path);
  }
  // Back to the default action; the signal is blocked while this handler
  // runs, so the raised one is delivered on return and ends the process
  // with the status of that signal.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

sigset_t termination_signals() { return signal_set(kSignals); }

int register_temp(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_slots[i].used = 1;
    return i;
  }
  throw std::logic_error("ResultFiles: more temporary files than slots");
}

void release_temp(int slot) {
  if (slot >= 0) g_slots[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string failure(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// The file a write to path lands in: a symbolic link is followed, so that
// the file it points to is replaced and the link stays.
std::string resolve(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string r = real;
      std::free(real);
      return r;
    }
  }
  return path;
}

// Creates a new, empty temporary file beside target and registers it with
// the signal handler. The creation and the registration happen with the
// termination signals held, so no signal can come between them.
int create_temp(const std::string& target, std::string& temp, int& slot) {
  const std::size_t cut = target.rfind('/');
  const std::string dir = cut == std::string::npos ? "" : target.substr(0, cut + 1);
  const std::string base = target.substr(cut == std::string::npos ? 0 : cut + 1).substr(0, 100);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) +
           ".tmp";
    if (temp.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    SignalsHeld held(termination_signals());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0) slot = register_temp(temp);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes content into an existing file that is not a regular file (a
// device, a named pipe), which no rename can replace. Returns 0 or errno.
int write_into(const std::string& target, const std::string& content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && write_all(fd, content);
  int err = ok ? 0 : errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) err = errno;
  return err;
}

}  // namespace

ResultFiles::ResultFiles() {
  if (g_active) throw std::logic_error("ResultFiles: only one may exist at a time");
  g_active = true;
  struct sigaction act{};
  act.sa_handler = remove_temps_and_reraise;
  act.sa_mask = termination_signals();
  // A deferred signal returns from the handler: the call it interrupted
  // goes on. (An undeferred one never returns.)
  act.sa_flags = SA_RESTART;
  for (int i = 0; i < kNumSignals; ++i) {
    g_replaced[i] = false;
    if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;  // keep an ignored signal ignored
    g_replaced[i] = ::sigaction(kSignals[i], &act, nullptr) == 0;
  }
}

ResultFiles::~ResultFiles() {
  discard();
  g_defer.store(0);
  g_pending.store(0);
  for (int i = 0; i < kNumSignals; ++i) {
    if (g_replaced[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  g_active = false;
}

std::string ResultFiles::check(const std::string& path) {
  const std::string target = resolve(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failure(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return {};  // a device or a pipe, written into directly
  }
  std::string probe;
  int slot = -1;
  const int fd = create_temp(target, probe, slot);
  if (fd < 0) return failure(path, errno);
  ::close(fd);
  ::unlink(probe.c_str());
  release_temp(slot);
  return {};
}

std::string ResultFiles::stage(const std::string& path, std::string content) {
  Staged s;
  s.path = path;
  s.target = resolve(path);
  struct stat st {};
  const bool exists = ::stat(s.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failure(path, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    s.content = std::move(content);
    staged_.push_back(std::move(s));
    return {};
  }
  if (std::string e = write_temp(s, content, exists ? &st : nullptr); !e.empty()) return e;
  staged_.push_back(std::move(s));
  return {};
}

std::string ResultFiles::write_temp(Staged& s, const std::string& content, const struct stat* old) {
  const int fd = create_temp(s.target, s.temp, s.slot);
  if (fd < 0) return failure(s.path, errno);
  // The new file takes the permissions of the one it replaces; a new result
  // file gets 0666 less the umask, as from any ordinary create.
  bool ok = write_all(fd, content) && (old == nullptr || ::fchmod(fd, old->st_mode & 07777) == 0) &&
            ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(s.temp.c_str());
    release_temp(s.slot);
    return failure(s.path, err);
  }
  return {};
}

std::string ResultFiles::write_now(const std::string& path, const std::string& content) {
  // Staged and committed on its own, apart from the files staged so far.
  std::vector<Staged> others = std::move(staged_);
  staged_.clear();
  std::string e = stage(path, content);
  const std::string target = staged_.empty() ? std::string() : staged_.front().target;
  if (e.empty()) e = commit();
  discard();
  staged_ = std::move(others);
  if (!e.empty()) return e;
  // The rename itself reaches the disk only with its directory.
  const std::size_t cut = target.rfind('/');
  const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void ResultFiles::defer_termination_signals() { g_defer.store(1); }

int ResultFiles::deferred_signal() const { return g_pending.load(); }

int ResultFiles::stop_deferring() {
  g_defer.store(0);
  return g_pending.load();
}

void ResultFiles::remove_temporaries() {
  discard();
  unlink_temps();
}

void ResultFiles::end_by_signal(int sig) {
  g_defer.store(0);
  remove_temporaries();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  // Not reached: the default action of the three signals ends the process.
  ::_exit(128 + sig);
}

std::string ResultFiles::commit() {
  committed_.clear();
  for (Staged& s : staged_) {
    if (!s.temp.empty()) continue;
    if (const int err = write_into(s.target, s.content); err != 0) {
      const std::string message = failure(s.path, err);
      discard();
      return message;
    }
  }
  std::string message;
  {
    SignalsHeld held(termination_signals());
    for (Staged& s : staged_) {
      if (s.temp.empty()) continue;
      if (message.empty() && ::rename(s.temp.c_str(), s.target.c_str()) != 0) {
        message = failure(s.path, errno);
      }
      if (message.empty()) committed_.push_back(s.path);
      if (!message.empty()) ::unlink(s.temp.c_str());
      release_temp(s.slot);
    }
  }
  for (const Staged& s : staged_) {
    if (s.temp.empty()) committed_.push_back(s.path);
  }
  staged_.clear();
  return message;
}

std::string already_replaced(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
  }
  return "; this run had already replaced " + list + " with its own";
}

void ResultFiles::discard() {
  for (Staged& s : staged_) {
    if (s.temp.empty()) continue;
    ::unlink(s.temp.c_str());
    release_temp(s.slot);
  }
  staged_.clear();
}

std::string write_standard_output(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return failure("standard output", errno);
  }
  return {};
}

}  // namespace radsim
