// Result files that are replaced whole or not at all.
//
// A run of hours must not end with a truncated distance file in place of an
// earlier good one, nor fail at its very end for a directory that was never
// writable. So every result path is checked when the run starts, and at the
// end each file is written to a temporary file beside it, closed, and only
// then renamed over the old file. A termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGXFSZ) removes the temporary files and then ends the
// process with its usual status (130, 143, ...), so no temporary file stays
// behind and no result file is touched.
//
// A result path that already exists and is not a regular file (a device
// such as /dev/null, a named pipe) is written into directly, after every
// regular file has been staged; it cannot be replaced by a rename.
//
// A run that keeps a checkpoint defers SIGINT, SIGTERM and SIGHUP: the
// handler only records the signal, and the thread that adds trials in
// order writes the checkpoint and then ends the process by that signal
// (end_by_signal), with the same cleaning-up and the same status.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace radsim {

class ResultFiles {
 public:
  // Installs the signal handlers (leaving alone a signal that is ignored,
  // as under nohup). Only one ResultFiles may exist at a time.
  ResultFiles();
  // Removes the temporary files of a run that did not commit and restores
  // the previous signal handlers.
  ~ResultFiles();
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;

  // At the start of the run: checks that path can be written at the end,
  // by creating and removing a file in its directory. Returns "" or
  // "path: reason".
  std::string check(const std::string& path);

  // Writes content to a new temporary file beside path and closes it; the
  // result file itself is not touched yet. Returns "" or "path: reason".
  std::string stage(const std::string& path, std::string content);

  // Writes the non-regular targets, then renames every staged file over its
  // result file, with termination signals held back during the renames so
  // that a signal sees either none or all of them replaced. On a failure
  // the files not yet renamed are removed. Returns "" or "path: reason".
  std::string commit();

  // The files the last commit replaced or wrote, as the user named them,
  // in the order staged.
  const std::vector<std::string>& committed() const { return committed_; }

  // Writes content to path at once, whole or not at all: a temporary file
  // beside it, flushed to disk, renamed over it, and the directory flushed
  // so that the rename survives a crash of the machine. Independent of the
  // files staged for commit. Returns "" or "path: reason".
  std::string write_now(const std::string& path, const std::string& content);

  // From now on SIGINT, SIGTERM and SIGHUP are only recorded (the first
  // one); SIGPIPE and SIGXFSZ still end the process at once.
  void defer_termination_signals();
  // The recorded signal, or 0.
  int deferred_signal() const;
  // Ends the deferral: later signals act at once again. Returns the signal
  // recorded until then, or 0; a signal is either returned or acts.
  int stop_deferring();
  // Removes the temporary files and ends the process by sig with its
  // default action, as an undeferred signal does.
  [[noreturn]] void end_by_signal(int sig);
  // Removes every temporary file (the staged results included, which are
  // then no longer staged), as end_by_signal does, for a process that ends
  // in another way.
  void remove_temporaries();

 private:
  struct Staged {
    std::string path;     // as the user named it, for messages
    std::string target;   // the file to replace (symbolic links resolved)
    std::string temp;     // temporary file beside target; empty when direct
    int slot = -1;        // registration for the signal handler
    std::string content;  // kept only for a direct (non-regular) target
  };
  void discard();
  // Creates s.temp beside s.target and writes content to it, flushed and
  // closed. Returns "" or "path: reason" (the temporary file then removed).
  std::string write_temp(Staged& s, const std::string& content, const struct stat* old);

  std::vector<Staged> staged_;
  std::vector<std::string> committed_;
};

// What a message adds when a run fails after its files were replaced: "";
// or "; this run had already replaced a, b and c" (those files now hold
// this run's results, not the earlier ones).
std::string already_replaced(const std::vector<std::string>& paths);

// Writes text to standard output and flushes it. Returns "" or
// "standard output: reason". A closed pipe raises SIGPIPE as for any filter.
std::string write_standard_output(const std::string& text);

}  // namespace radsim
