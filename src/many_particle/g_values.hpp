// G-values of a chemistry whose trials deposit energies of their own (a
// sampled spur's, the events of a track): the yield of each species at each
// report time, molecules per 100 eV, as the ratio of the sum of its counts
// over the trials to the sum of their energies,
//
//   G = 100 sum_i c_i / sum_i E_i        (E_i in eV),
//
// the ratio estimator, with the standard error of the ratio (to first
// order in 1/n, the delta method)
//
//   se(G) = (100 / Ebar) sqrt( sum_i (c_i - R E_i)^2 / (n (n - 1)) ),
//   R = sum c / sum E,  Ebar = sum E / n,
//
// the residual sum formed as Q_c - 2 R X + R^2 Q_E from the integer sums
// Q_c = sum c^2, X = sum c E, Q_E = sum E^2. A trial's energy is a whole
// number of meV (its tally, many_particle/tables.hpp), so every sum is an
// integer, exact on any split of the trials (threads, processes, merged
// parts, checkpoints); the sums of products are kept in 128 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "observables/observable.hpp"

namespace radsim::mp {

class EnergyGValues final : public Observable {
 public:
  // Row r (a species), column k (a report time) read from the tally at
  // counts_offset + k * rows + r; the trial's energy (meV) from energy_at.
  EnergyGValues(std::string name, std::size_t counts_offset, std::size_t energy_at, std::vector<std::string> rows,
                std::vector<double> times_ps);

  std::unique_ptr<Observable> fresh() const override;
  std::unique_ptr<Observable> clone() const override { return std::make_unique<EnergyGValues>(*this); }
  void add(const TrialRecord& r, int32_t ntrial) override;
  void finish(int32_t ntrial) override;
  void save(nlohmann::json& record) const override;
  std::string check_saved(const nlohmann::json& record, int64_t trials) const override;
  void add_saved(const nlohmann::json& record, int32_t ntrial) override;
  // summary[name]: {"times_ps": [...], species: {"mean": [...], "standard_error": [...]}}, as
  // species_counts; summary["energy_per_trial_eV"]: {"mean", "standard_error"}.
  void summarise(nlohmann::ordered_json& summary, int64_t trials_run) const override;
  // "<name>_mean" and "<name>_standard_error", rows x columns.
  std::vector<NamedArray> arrays() const override;
  std::optional<double> standard_error_of(const std::string& row) const override;
  bool has_quantity(const std::string& row) const override;

  std::size_t rows() const { return rows_.size(); }
  std::size_t columns() const { return times_ps_.size(); }
  const std::vector<std::string>& row_names() const { return rows_; }
  const std::vector<double>& times_ps() const { return times_ps_; }
  int64_t trials() const { return trials_; }
  // After finish(): G and its standard error (per 100 eV).
  double mean(std::size_t row, std::size_t column) const { return mean_[row * columns() + column]; }
  double standard_error(std::size_t row, std::size_t column) const { return error_[row * columns() + column]; }
  // The sums: of a cell's counts, of the energies (meV).
  int64_t count_sum(std::size_t row, std::size_t column) const { return sum_[row * columns() + column]; }
  int64_t energy_sum() const { return energy_sum_; }
  // The mean energy per trial (eV) and its standard error, after finish().
  double energy_mean_eV() const { return energy_mean_; }
  double energy_standard_error_eV() const { return energy_error_; }

 private:
  std::size_t tally_of(std::size_t row, std::size_t column) const { return offset_ + column * rows_.size() + row; }
  double error_of(std::size_t cell) const;

  std::size_t offset_, energy_at_;
  std::vector<std::string> rows_;
  std::vector<double> times_ps_;
  int64_t trials_ = 0;
  // Per cell (row-major): sum c, sum c^2, sum c E (two 64-bit words, low first).
  std::vector<int64_t> sum_;
  std::vector<uint64_t> sumsq_;
  std::vector<uint64_t> cross_;
  int64_t energy_sum_ = 0;
  unsigned __int128 energy_sumsq_ = 0;
  std::vector<double> mean_, error_;
  double energy_mean_ = 0.0, energy_error_ = 0.0;
};

}  // namespace radsim::mp
