// The progress line of a run on standard error: one line redrawn in place
// with the trials done of the total, the outcomes so far, the elapsed time
// and an estimate of the time left.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "engines/run_config.hpp"
#include "observables/outcome_counts.hpp"
#include "records/trial_record.hpp"
#include "three_particle/three_particle_model.hpp"

namespace radsim::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // width: columns of the terminal, 0 when unknown (no truncation);
  // events: the outcomes the line counts, in its order (those of the
  // three-particle model unless given; none for a model that counts none).
  ProgressLine(std::string label, int64_t total, std::size_t width,
               std::vector<NamedEvent> events = outcome_events());

  // Counts the trial's outcomes; redraws at most every redraw_interval.
  void trial_done(const TrialRecord& r);
  // The same for n trials at once whose outcomes were counted by slot
  // (OutcomeCounts::counts): the chunks of a run on several processes.
  void trials_done(int64_t n, const std::vector<int64_t>& counts);
  // Draws the final state and ends the line, leaving the cursor on a fresh line.
  void finish();
  // A run with a precision goal: the line shows the largest standard error
  // of the outcomes it names (over all trials, those of a resumed run's
  // checkpoint included: `before` of them with these outcome counts by
  // slot) against the goal, and its estimate of the time left aims at
  // the trials the goal needs, as far as the standard error falls as
  // 1/sqrt(trials).
  void aim_at(const PrecisionGoal& goal, int64_t before, const std::vector<int64_t>& counts_before);

  // The text of the line at the given elapsed time (no carriage return).
  std::string text(double elapsed_seconds, bool done) const;

  static constexpr std::chrono::milliseconds redraw_interval{250};

 private:
  void draw(bool done);
  void redraw_if_due();

  std::string label_;
  int64_t total_;
  std::size_t width_;
  int64_t done_ = 0;
  std::vector<NamedEvent> events_;
  std::vector<int64_t> counts_;  // the trials counted in each slot
  std::optional<PrecisionGoal> goal_;
  int64_t before_ = 0;
  std::vector<int64_t> counts_before_;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  bool drawn_ = false;
  std::size_t last_length_ = 0;
};

// Elapsed or remaining time as m:ss, or h:mm:ss from one hour on.
std::string clock_text(double seconds);

// Whether standard error is a terminal, and its width in columns (0 if unknown).
bool stderr_is_terminal();
std::size_t stderr_columns();

}  // namespace radsim::cli
