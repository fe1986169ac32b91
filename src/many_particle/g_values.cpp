/*
 * Keeps integer sums over the trials of each cell's count, its square and its product with the
 * trial's energy, and turns them into yields per 100 eV with a ratio-estimator error. The sums
 * grow through add(), one trial at a time, or through add_saved(), which merges a stored part.
 * finish() derives the means and errors from them, and summarise() and arrays() read those
 * results, so finish() has to run first. standard_error_of() works straight from the sums and can
 * be asked while trials are still coming in. check_saved() belongs before add_saved(), which
 * indexes the stored arrays without testing their sizes.
 */
#include "many_particle/g_values.hpp"

#include <algorithm>
#include <cmath>

#include "many_particle/observables.hpp"
#include "observables/record_bytes.hpp"

namespace radsim::mp {

namespace {

using u128 = unsigned __int128;

// Cell 3 lies in words 6 (low) and 7 (high). The high word is widened before the shift, since
// shifting a 64-bit value by 64 is undefined.
u128 word_pair(const std::vector<uint64_t>& v, std::size_t cell) {
  return (static_cast<u128>(v[2 * cell + 1]) << 64) | v[2 * cell];
}

// Adding at full width carries from the low word into the high one: a stored 2^64 - 1 plus 1
// leaves the words 0 and 1.
void add_to_pair(std::vector<uint64_t>& v, std::size_t cell, u128 x) {
  const u128 sum = word_pair(v, cell) + x;
  v[2 * cell] = static_cast<uint64_t>(sum);
  v[2 * cell + 1] = static_cast<uint64_t>(sum >> 64);
}

// The factor is 2^64. Where long double has a 64-bit significand each half converts exactly, and
// the final addition is the one step that rounds.
long double wide(u128 x) {
  return static_cast<long double>(static_cast<uint64_t>(x >> 64)) * 18446744073709551616.0L +
         static_cast<long double>(static_cast<uint64_t>(x));
}

}  // namespace

EnergyGValues::EnergyGValues(std::string name, std::size_t counts_offset, std::size_t energy_at,
                             std::vector<std::string> rows, std::vector<double> times_ps)
    : Observable(std::move(name)),
      offset_(counts_offset),
      energy_at_(energy_at),
      rows_(std::move(rows)),
      times_ps_(std::move(times_ps)) {
  const std::size_t cells = rows_.size() * times_ps_.size();
  sum_.assign(cells, 0);
  sumsq_.assign(cells, 0);
  // Two words a cell: 3 species at 4 times make 12 cells and 24 words.
  cross_.assign(2 * cells, 0);
  mean_.assign(cells, 0.0);
  error_.assign(cells, 0.0);
}

// Hands on the layout without the sums, so the new object starts from zero trials, unlike clone(),
// which copies the sums as well.
std::unique_ptr<Observable> EnergyGValues::fresh() const {
  return std::make_unique<EnergyGValues>(name(), offset_, energy_at_, rows_, times_ps_);
}

// Every cell of a trial is paired with that trial's one energy: a count of 3 at 2000 meV adds 3, 9
// and 6000 to the cell's three sums. The tallies run time by time and the cells row by row, so the
// two indices differ: with 2 rows and 3 columns, row 0 at column 1 reads tally offset + 2 and goes
// to cell 1.
void EnergyGValues::add(const TrialRecord& r, int32_t) {
  const int64_t e = r.tallies.at(energy_at_);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    for (std::size_t k = 0; k < columns(); ++k) {
      const int64_t c = r.tallies.at(tally_of(row, k));
      const std::size_t cell = row * columns() + k;
      sum_[cell] += c;
      sumsq_[cell] += static_cast<uint64_t>(c) * static_cast<uint64_t>(c);
      add_to_pair(cross_, cell, static_cast<u128>(static_cast<uint64_t>(c)) * static_cast<u128>(static_cast<uint64_t>(e)));
    }
  }
  energy_sum_ += e;
  // Widened before multiplying, because the square can pass 64 bits: 5e9 meV squared is 2.5e19,
  // above 2^64 (about 1.8e19).
  energy_sumsq_ += static_cast<u128>(static_cast<uint64_t>(e)) * static_cast<u128>(static_cast<uint64_t>(e));
  ++trials_;
}

// The standard error of a cell's G from the sums; NaN below two trials or
// without energy.
double EnergyGValues::error_of(std::size_t cell) const {
  if (trials_ < 2 || energy_sum_ <= 0) return std::nan("");
  const long double n = static_cast<long double>(trials_);
  const long double se = static_cast<long double>(energy_sum_);
  const long double r = static_cast<long double>(sum_[cell]) / se;
  // Two trials with counts 2 and 4 at 1000 and 3000 meV give r = 6 / 4000 = 0.0015 and a residual
  // of 20 - 42 + 22.5 = 0.5, the same as 0.5^2 + 0.5^2 taken trial by trial.
  long double resid = static_cast<long double>(sumsq_[cell]) - 2.0L * r * wide(word_pair(cross_, cell)) +
                      r * r * wide(energy_sumsq_);
  if (resid < 0.0L) resid = 0.0L;  // rounding of a spread that is 0
  // Dividing by the mean energy se / n brings n^2 under the root, which turns 1 / (n (n - 1)) into
  // n / (n - 1). The two trials above give 1 / 4000 per meV, an error of 25 on a G of 150.
  const long double err = std::sqrt(n * resid / (n - 1.0L)) / se;  // of R, per meV
  return static_cast<double>(err * 1e5L);                     // per 100 eV
}

// Reads the sums without changing them, so it can run again after more trials. Without trials or
// energy the ratio has no denominator and both results are set to 0; with one trial the mean
// stands and the error is NaN.
void EnergyGValues::finish(int32_t) {
  for (std::size_t c = 0; c < sum_.size(); ++c) {
    if (trials_ == 0 || energy_sum_ <= 0) {
      mean_[c] = error_[c] = 0.0;
      continue;
    }
    // 100 molecules per eV of the sum, the energies in meV: 1e5 / meV.
    mean_[c] = 1e5 * (static_cast<double>(sum_[c]) / static_cast<double>(energy_sum_));
    error_[c] = error_of(c);
  }
  if (trials_ > 0) {
    const long double n = static_cast<long double>(trials_);
    const long double s = static_cast<long double>(energy_sum_);
    energy_mean_ = static_cast<double>(s / n / 1000.0L);
    if (trials_ > 1) {
      // Energies of 1000 and 3000 meV give 1e7 - 1.6e7 / 2 = 2e6, hence a mean of 2 eV with a
      // standard error of 1 eV. For equal energies rounding may leave a tiny negative value, which
      // the next line clips before the root.
      long double spread = wide(energy_sumsq_) - s * s / n;
      if (spread < 0.0L) spread = 0.0L;
      energy_error_ = static_cast<double>(std::sqrt(spread / (n - 1.0L) / n) / 1000.0L);
    } else {
      energy_error_ = std::nan("");
    }
  }
}

std::optional<double> EnergyGValues::standard_error_of(const std::string& row) const {
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r] != row) continue;
    // Has to come before the loop: std::max(largest, NaN) keeps largest, so undefined errors would
    // be reported as 0, a perfect precision.
    if (trials_ < 2 || energy_sum_ <= 0) return std::nullopt;
    double largest = 0.0;
    for (std::size_t k = 0; k < columns(); ++k) largest = std::max(largest, error_of(r * columns() + k));
    return largest;
  }
  return std::nullopt;
}

// Separates an unknown row from one that has too few trials for an error; standard_error_of()
// answers nullopt to both.
bool EnergyGValues::has_quantity(const std::string& row) const {
  return std::find(rows_.begin(), rows_.end(), row) != rows_.end();
}

void EnergyGValues::save(nlohmann::json& record) const {
  record[name() + "_trials"] = trials_;
  record[name() + "_sum"] = nlohmann::json::binary(to_bytes(sum_));
  record[name() + "_sum_of_squares"] = nlohmann::json::binary(to_bytes(sumsq_));
  record[name() + "_sum_with_energy"] = nlohmann::json::binary(to_bytes(cross_));
  // Word order: the sum, then the low and the high half of the sum of squares. add_saved() puts
  // them together in the same order.
  const std::vector<uint64_t> energy{static_cast<uint64_t>(energy_sum_), static_cast<uint64_t>(energy_sumsq_),
                                     static_cast<uint64_t>(energy_sumsq_ >> 64)};
  record[name() + "_energy_meV"] = nlohmann::json::binary(to_bytes(energy));
}

// An empty string means the record fits. Presence is tested first because at() throws on a missing
// key, and sizes before contents because the last checks decode the arrays.
std::string EnergyGValues::check_saved(const nlohmann::json& record, int64_t trials) const {
  for (const char* k : {"_trials", "_sum", "_sum_of_squares", "_sum_with_energy", "_energy_meV"}) {
    if (!record.contains(name() + k)) return "no " + name() + k;
  }
  const nlohmann::json& n = record.at(name() + "_trials");
  if (!n.is_number_integer() || n.get<int64_t>() != trials) return name() + ": tallies of another number of trials";
  const std::size_t cells = sum_.size();
  // With 2 species at 3 times: 48, 48, 96 and 24 bytes.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"_sum", 8 * cells}, {"_sum_of_squares", 8 * cells}, {"_sum_with_energy", 16 * cells}, {"_energy_meV", 24}};
  for (const auto& [k, bytes] : sizes) {
    const nlohmann::json& b = record.at(name() + k);
    if (!b.is_binary() || b.get_binary().size() != bytes) return name() + k + ": not " + std::to_string(bytes) + " bytes";
  }
  for (int64_t v : from_bytes<int64_t>(record.at(name() + "_sum").get_binary())) {
    if (v < 0) return name() + ": a negative count";
  }
  if (from_bytes<int64_t>(record.at(name() + "_energy_meV").get_binary())[0] < 0) return name() + ": a negative energy";
  return {};
}

// Adds to what is already held, so parts may be merged in any order with the same sums. The means
// and errors stay as they were until the next finish().
void EnergyGValues::add_saved(const nlohmann::json& record, int32_t) {
  const std::vector<int64_t> s = from_bytes<int64_t>(record.at(name() + "_sum").get_binary());
  const std::vector<uint64_t> q = from_bytes<uint64_t>(record.at(name() + "_sum_of_squares").get_binary());
  const std::vector<uint64_t> x = from_bytes<uint64_t>(record.at(name() + "_sum_with_energy").get_binary());
  const std::vector<uint64_t> e = from_bytes<uint64_t>(record.at(name() + "_energy_meV").get_binary());
  for (std::size_t c = 0; c < sum_.size(); ++c) {
    sum_[c] += s[c];
    sumsq_[c] += q[c];
    add_to_pair(cross_, c, word_pair(x, c));
  }
  energy_sum_ += static_cast<int64_t>(e[0]);
  energy_sumsq_ += (static_cast<u128>(e[2]) << 64) | e[1];
  trials_ += record.at(name() + "_trials").get<int64_t>();
}

void EnergyGValues::summarise(nlohmann::ordered_json& summary, int64_t) const {
  summary[name()] = by_time_summary(times_ps_, rows_, mean_, error_);
  summary["energy_per_trial_eV"] = {{"mean", summary_value(energy_mean_)}, {"standard_error", summary_value(energy_error_)}};
}

std::vector<NamedArray> EnergyGValues::arrays() const {
  return {NamedArray{name() + "_mean", {rows_.size(), columns()}, mean_},
          NamedArray{name() + "_standard_error", {rows_.size(), columns()}, error_}};
}

}  // namespace radsim::mp
