/*
 * Gathers per-trial tallies into integer sums and sums of squares, and derives each cell's mean
 * per trial and its standard error. add() and add_saved() grow the sums, finish() fills the means
 * and errors, and summarise() and arrays() hand those out, so they come after finish(). The scale
 * is applied to the results and not to the sums, which stay raw counts and merge exactly. The two
 * summary helpers are shared with EnergyGValues, so both kinds of observable write the same JSON
 * layout.
 */
#include "many_particle/observables.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "observables/record_bytes.hpp"

namespace radsim::mp {

// The form settles how tallies map to cells and how the summary is laid out. times_ps is read for
// the by-time form and may be empty for the other.
TallyMoments::TallyMoments(std::string name, TallyForm form, std::size_t offset, std::vector<std::string> rows,
                           std::vector<std::string> columns, std::vector<double> times_ps, double scale)
    : Observable(std::move(name)),
      form_(form),
      offset_(offset),
      rows_(std::move(rows)),
      columns_(std::move(columns)),
      times_ps_(std::move(times_ps)),
      scale_(scale) {
  const std::size_t cells = rows_.size() * columns_.size();
  sum_.assign(cells, 0);
  sumsq_.assign(cells, 0);
  mean_.assign(cells, 0.0);
  error_.assign(cells, 0.0);
}

std::unique_ptr<Observable> TallyMoments::fresh() const {
  return std::make_unique<TallyMoments>(name(), form_, offset_, rows_, columns_, times_ps_, scale_);
}

// By time, all rows of one column lie together; by target, all columns of one row do. With 3 rows
// and 4 columns, row 1 at column 2 is tally offset + 7 by time and offset + 6 by target. The cells
// of the sums are row-major in both forms, here cell 6.
std::size_t TallyMoments::tally_of(std::size_t row, std::size_t column) const {
  return form_ == TallyForm::by_time ? offset_ + column * rows_.size() + row : offset_ + row * columns_.size() + column;
}

void TallyMoments::add(const TrialRecord& r, int32_t) {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      const int64_t v = r.tallies.at(tally_of(row, k));
      const std::size_t c = row * columns_.size() + k;
      sum_[c] += v;
      sumsq_[c] += static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
    }
  }
  ++trials_;
}

// The standard error of cell c's mean from its sums: NaN below two trials.
double TallyMoments::error_of(std::size_t c) const {
  if (trials_ < 2) return std::nan("");
  const __int128 n = trials_;
  const __int128 s = sum_[c];
  // Subtracting in 128-bit integers keeps the difference exact where n Q and S^2 are large and
  // nearly equal, so no clipping of a negative rounding error is needed. Counts of 2 and 4 give 2
  // * 20 - 36 = 4, and the next step sqrt(4 / (4 * 1)) = 1 before scaling.
  const __int128 spread = n * static_cast<__int128>(sumsq_[c]) - s * s;  // n Q - S^2 >= 0
  const double nn = static_cast<double>(trials_);
  return std::sqrt(static_cast<double>(spread) / ((nn * nn) * (nn - 1.0))) * scale_;
}

// Can run again after more trials, as it leaves the sums alone. One trial gives a mean with a NaN
// error; no trials give 0 for both.
void TallyMoments::finish(int32_t) {
  for (std::size_t c = 0; c < sum_.size(); ++c) {
    if (trials_ == 0) {
      mean_[c] = error_[c] = 0.0;
      continue;
    }
    mean_[c] = (static_cast<double>(sum_[c]) / static_cast<double>(trials_)) * scale_;
    error_[c] = error_of(c);
  }
}

// The largest scaled error over the row's columns, so a precision goal met by it is met in every
// column. It is formed from the sums and needs no finish(). An unknown row and fewer than two
// trials both give nullopt.
std::optional<double> TallyMoments::standard_error_of(const std::string& row) const {
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r] != row) continue;
    if (trials_ < 2) return std::nullopt;
    double largest = 0.0;
    for (std::size_t k = 0; k < columns_.size(); ++k) largest = std::max(largest, error_of(r * columns_.size() + k));
    return largest;
  }
  return std::nullopt;
}

// The scale is not stored, so a record holds plain counts. The name in each key lets several
// observables share one record.
void TallyMoments::save(nlohmann::json& record) const {
  record[name() + "_trials"] = trials_;
  record[name() + "_sum"] = nlohmann::json::binary(to_bytes(sum_));
  record[name() + "_sum_of_squares"] = nlohmann::json::binary(to_bytes(sumsq_));
}

// Returns the first mismatch as text, or an empty string when the record fits. The byte sizes are
// checked before the counts are decoded, and add_saved() depends on them when it indexes by cell.
std::string TallyMoments::check_saved(const nlohmann::json& record, int64_t trials) const {
  for (const char* k : {"_trials", "_sum", "_sum_of_squares"}) {
    if (!record.contains(name() + k)) return "no " + name() + k;
  }
  const nlohmann::json& n = record.at(name() + "_trials");
  if (!n.is_number_integer() || n.get<int64_t>() != trials) return name() + ": tallies of another number of trials";
  for (const char* k : {"_sum", "_sum_of_squares"}) {
    const nlohmann::json& b = record.at(name() + k);
    if (!b.is_binary() || b.get_binary().size() != 8 * sum_.size()) return name() + k + ": not " + std::to_string(sum_.size()) + " cells";
  }
  const std::vector<int64_t> s = from_bytes<int64_t>(record.at(name() + "_sum").get_binary());
  for (int64_t v : s) {
    if (v < 0) return name() + ": a negative count";
  }
  return {};
}

void TallyMoments::add_saved(const nlohmann::json& record, int32_t) {
  const std::vector<int64_t> s = from_bytes<int64_t>(record.at(name() + "_sum").get_binary());
  const std::vector<uint64_t> q = from_bytes<uint64_t>(record.at(name() + "_sum_of_squares").get_binary());
  for (std::size_t c = 0; c < sum_.size(); ++c) {
    sum_[c] += s[c];
    sumsq_[c] += q[c];
  }
  trials_ += record.at(name() + "_trials").get<int64_t>();
}

// JSON has no number for NaN or infinity, so the undefined error of a single trial is written as
// null.
nlohmann::ordered_json summary_value(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// mean and error are row-major with one entry per time: row 1 of a table with 4 times starts at
// entry 4.
nlohmann::ordered_json by_time_summary(const std::vector<double>& times_ps, const std::vector<std::string>& rows,
                                       const std::vector<double>& mean, const std::vector<double>& error) {
  using nlohmann::ordered_json;
  ordered_json j;
  ordered_json times = ordered_json::array();
  for (double t : times_ps) {
    // Whole times are written as integers, 1000 and not 1000.0, while 0.5 stays a double. The
    // bound lies just below 2^53, within which whole doubles are exact; it also keeps infinity,
    // which equals its own floor, away from the integer cast.
    if (t == std::floor(t) && std::fabs(t) < 9.0e15) {
      times.push_back(static_cast<int64_t>(t));
    } else {
      times.push_back(t);
    }
  }
  j["times_ps"] = std::move(times);
  const std::size_t nt = times_ps.size();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    ordered_json m = ordered_json::array(), e = ordered_json::array();
    for (std::size_t k = 0; k < nt; ++k) {
      m.push_back(summary_value(mean[row * nt + k]));
      e.push_back(summary_value(error[row * nt + k]));
    }
    j[rows[row]] = {{"mean", std::move(m)}, {"standard_error", std::move(e)}};
  }
  return j;
}

void TallyMoments::summarise(nlohmann::ordered_json& summary, int64_t) const {
  using nlohmann::ordered_json;
  if (form_ == TallyForm::by_time) {
    summary[name()] = by_time_summary(times_ps_, rows_, mean_, error_);
    return;
  }
  // By target the summary nests an object per column inside one per row, each with a single mean
  // and error instead of arrays over time.
  ordered_json j;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    ordered_json t;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      t[columns_[k]] = {{"mean", summary_value(mean(row, k))}, {"standard_error", summary_value(standard_error(row, k))}};
    }
    j[rows_[row]] = std::move(t);
  }
  summary[name()] = std::move(j);
}

// Both arrays have the shape rows by columns, matching the row-major order of the cells.
std::vector<NamedArray> TallyMoments::arrays() const {
  return {NamedArray{name() + "_mean", {rows_.size(), columns_.size()}, mean_},
          NamedArray{name() + "_standard_error", {rows_.size(), columns_.size()}, error_}};
}

}  // namespace radsim::mp
