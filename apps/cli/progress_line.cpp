#include "cli/progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engines/run_config.hpp"
#include "run_records/run_summary.hpp"
#include "three_particle/three_particle_model.hpp"

namespace radsim::cli {

std::string clock_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto s = static_cast<long long>(std::llround(seconds));
  char buf[48];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t stderr_columns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

ProgressLine::ProgressLine(std::string label, int64_t total, std::size_t width, std::vector<NamedEvent> events)
    : label_(std::move(label)),
      total_(total),
      width_(width),
      events_(std::move(events)),
      start_(Clock::now()) {
  std::size_t slots = 0;
  for (const NamedEvent& e : events_) slots = std::max(slots, static_cast<std::size_t>(e.slot) + 1);
  counts_.assign(slots, 0);
}

void ProgressLine::trial_done(const TrialRecord& r) {
  ++done_;
  for (int32_t slot : r.slots) {
    if (static_cast<std::size_t>(slot) < counts_.size()) ++counts_[static_cast<std::size_t>(slot)];
  }
  redraw_if_due();
}

void ProgressLine::trials_done(int64_t n, const std::vector<int64_t>& counts) {
  done_ += n;
  for (std::size_t slot = 0; slot < counts.size() && slot < counts_.size(); ++slot) counts_[slot] += counts[slot];
  redraw_if_due();
}

void ProgressLine::aim_at(const PrecisionGoal& goal, int64_t before, const std::vector<int64_t>& counts_before) {
  goal_ = goal;
  before_ = before;
  counts_before_ = counts_before;
}

void ProgressLine::redraw_if_due() {
  const Clock::time_point now = Clock::now();
  if (!drawn_ || now - last_draw_ >= redraw_interval) draw(false);
}

void ProgressLine::finish() {
  draw(true);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string ProgressLine::text(double elapsed, bool done) const {
  // The times come before the outcome counts: on a narrow terminal the end
  // of the line is cut, and the estimate is what a watcher needs most.
  std::string s = label_ + ": ";
  char buf[64];
  const double pct = total_ > 0 ? 100.0 * static_cast<double>(done_) / static_cast<double>(total_) : 100.0;
  std::snprintf(buf, sizeof buf, "%lld/%lld trials (%.1f%%), ", static_cast<long long>(done_),
                static_cast<long long>(total_), pct);
  s += buf;
  s += clock_text(elapsed);
  s += " elapsed, ";
  // With a goal: the largest standard error so far and the trials it needs.
  int64_t aim = total_;
  std::string precision;
  if (goal_ && !events_.empty()) {
    std::vector<int64_t> counts = counts_;
    for (std::size_t slot = 0; slot < counts.size() && slot < counts_before_.size(); ++slot) {
      counts[slot] += counts_before_[slot];
    }
    const int64_t n = before_ + done_;
    if (const auto r = precision_reached(*goal_, events_, counts, n)) {
      std::snprintf(buf, sizeof buf, "SE %.3g (goal %.3g), ", r->largest_standard_error, goal_->standard_error);
      precision = buf;
      const double ratio = r->largest_standard_error / goal_->standard_error;
      const double needed = static_cast<double>(n) * ratio * ratio - static_cast<double>(before_);
      if (std::isfinite(needed) && needed < static_cast<double>(total_)) {
        aim = std::max<int64_t>(done_, static_cast<int64_t>(std::ceil(needed)));
      }
    } else {
      std::snprintf(buf, sizeof buf, "SE not yet known (goal %.3g), ", goal_->standard_error);
      precision = buf;
    }
  }
  s += precision;
  if (done) {
    s += "done";
  } else if (done_ > 0) {
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(aim - done_);
    s += '~';
    s += clock_text(left);
    s += " left";
  } else {
    s += "time left unknown";
  }
  s += " |";
  for (std::size_t i = 0; i < events_.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s %s %lld", i == 0 ? "" : ",", events_[i].label.c_str(),
                  static_cast<long long>(counts_[static_cast<std::size_t>(events_[i].slot)]));
    s += buf;
  }
  return s;
}

void ProgressLine::draw(bool done) {
  const Clock::time_point now = Clock::now();
  std::string line = text(std::chrono::duration<double>(now - start_).count(), done);
  // A line wider than the terminal would wrap, and the carriage return would
  // then redraw only its last part.
  if (width_ > 1 && line.size() > width_ - 1) line.resize(width_ - 1);
  const std::size_t length = line.size();
  if (length < last_length_) line.append(last_length_ - length, ' ');  // wipe the longer old line
  line.insert(line.begin(), '\r');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  last_length_ = length;
  last_draw_ = now;
  drawn_ = true;
}

}  // namespace radsim::cli
