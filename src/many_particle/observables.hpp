// What a many-particle run measures: integer tallies of every trial
// (species counts at the report times, reactions by each report time, hits
// of each target and species), kept as their sum and the sum of their
// squares over the trials. Both are integers, so the mean and its standard
// error are the same bits on any split of the trials (threads, processes,
// merged parts, checkpoints).
//
// The mean of a cell over n trials is S / n and its standard error
// sqrt((n Q - S^2) / (n^2 (n - 1))), S and Q the sums (the sample variance
// over n, the integers formed exactly in 128 bits); scaled by `scale` (G
// values: 100 / the energy per trial in eV).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "observables/observable.hpp"

namespace radsim::mp {

// How an observable's cells are laid out and named in the summary.
enum class TallyForm {
  by_time,    // rows x report times: {"times_ps": [...], row: {"mean": [...], "standard_error": [...]}}
  by_target,  // targets x species: {target: {species: {"mean": m, "standard_error": e}}}
};

// A summary's table by report time, {"times_ps": [...], "<row>": {"mean":
// [...], "standard_error": [...]}}: a whole number of ps as an integer (10,
// 100, ...), any other as it is, as the three-particle model's summary gives
// its times; mean and error row-major, rows x times; a value that is not
// finite as null.
nlohmann::ordered_json by_time_summary(const std::vector<double>& times_ps, const std::vector<std::string>& rows,
                                       const std::vector<double>& mean, const std::vector<double>& error);
// A summary's number: null when it is not finite.
nlohmann::ordered_json summary_value(double v);

class TallyMoments final : public Observable {
 public:
  // `rows` x `columns` cells read from the trial's tallies at offset, row
  // r, column k at offset + k * rows + r (by_time: a column a report time)
  // or offset + r * columns + k (by_target: a row a target).
  TallyMoments(std::string name, TallyForm form, std::size_t offset, std::vector<std::string> rows,
               std::vector<std::string> columns, std::vector<double> times_ps, double scale);

  std::unique_ptr<Observable> fresh() const override;
  std::unique_ptr<Observable> clone() const override { return std::make_unique<TallyMoments>(*this); }
  void add(const TrialRecord& r, int32_t ntrial) override;
  void finish(int32_t ntrial) override;
  void save(nlohmann::json& record) const override;
  std::string check_saved(const nlohmann::json& record, int64_t trials) const override;
  void add_saved(const nlohmann::json& record, int32_t ntrial) override;
  // summary[name]: the form above.
  void summarise(nlohmann::ordered_json& summary, int64_t trials_run) const override;
  // "<name>_mean" and "<name>_standard_error", rows x columns.
  std::vector<NamedArray> arrays() const override;
  // The largest standard error of the row's mean over its columns, from the
  // sums of the trials added so far.
  std::optional<double> standard_error_of(const std::string& row) const override;
  bool has_quantity(const std::string& row) const override {
    return std::find(rows_.begin(), rows_.end(), row) != rows_.end();
  }

  std::size_t rows() const { return rows_.size(); }
  std::size_t columns() const { return columns_.size(); }
  const std::vector<std::string>& row_names() const { return rows_; }
  const std::vector<double>& times_ps() const { return times_ps_; }
  int64_t trials() const { return trials_; }
  // After finish().
  double mean(std::size_t row, std::size_t column) const { return mean_[row * columns_.size() + column]; }
  double standard_error(std::size_t row, std::size_t column) const { return error_[row * columns_.size() + column]; }
  // The sums of a cell.
  int64_t sum(std::size_t row, std::size_t column) const { return sum_[row * columns_.size() + column]; }
  uint64_t sum_of_squares(std::size_t row, std::size_t column) const { return sumsq_[row * columns_.size() + column]; }

 private:
  std::size_t tally_of(std::size_t row, std::size_t column) const;
  double error_of(std::size_t cell) const;

  TallyForm form_;
  std::size_t offset_;
  std::vector<std::string> rows_, columns_;
  std::vector<double> times_ps_;
  double scale_;
  int64_t trials_ = 0;
  std::vector<int64_t> sum_;     // row-major, rows x columns
  std::vector<uint64_t> sumsq_;
  std::vector<double> mean_, error_;
};

}  // namespace radsim::mp
