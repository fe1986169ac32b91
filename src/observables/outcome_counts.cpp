#include "observables/outcome_counts.hpp"

#include <algorithm>

#include "observables/species_survival.hpp"
#include "observables/summary_values.hpp"

namespace radsim {

OutcomeCounts::OutcomeCounts(std::string name, std::vector<NamedEvent> events, int32_t slots)
    : Observable(std::move(name)), events_(std::move(events)) {
  counts_.assign(static_cast<std::size_t>(slots), 0);
  values_.assign(static_cast<std::size_t>(slots), 0.0);
}

std::unique_ptr<Observable> OutcomeCounts::fresh() const {
  return std::make_unique<OutcomeCounts>(name(), events_, static_cast<int32_t>(counts_.size()));
}

std::optional<int32_t> OutcomeCounts::slot_of(const std::string& name) const {
  for (const NamedEvent& e : events_) {
    if (e.name == name) return e.slot;
  }
  return std::nullopt;
}

void OutcomeCounts::add(const TrialRecord& r, int32_t) {
  for (int32_t slot : r.slots) ++counts_[static_cast<std::size_t>(slot)];
}

void OutcomeCounts::finish(int32_t ntrial) {
  int64_t most = 0;
  for (int64_t c : counts_) most = std::max(most, c);
  const std::vector<double>& g = weight_sums(sums_, sums_weight_, trial_weight(ntrial), static_cast<uint64_t>(most));
  for (std::size_t i = 0; i < counts_.size(); ++i) values_[i] = g[static_cast<std::size_t>(counts_[i])];
}

std::vector<int64_t> OutcomeCounts::saved_counts(const nlohmann::json& record) {
  const auto counts = record.find("fate_count");
  if (counts == record.end()) return {};  // a model that counts no outcomes
  return counts->get<std::vector<int64_t>>();
}

std::vector<NamedArray> OutcomeCounts::arrays() const {
  NamedArray a{name(), {events_.size()}, {}};
  for (const NamedEvent& e : events_) a.values.push_back(fraction(e.slot));
  return {a};
}

void OutcomeCounts::save(nlohmann::json& record) const { record["fate_count"] = counts_; }

std::string OutcomeCounts::check_saved(const nlohmann::json& record, int64_t) const {
  const nlohmann::json& c = record.at("fate_count");
  if (!c.is_array() || c.size() != counts_.size()) {
    return "outcome counts for " + std::to_string(c.is_array() ? c.size() : 0) + " of " +
           std::to_string(counts_.size()) + " slots";
  }
  for (const nlohmann::json& v : c) {
    if (!v.is_number_integer() || v.get<int64_t>() < 0) return "an outcome count that is not a count";
  }
  return {};
}

void OutcomeCounts::add_saved(const nlohmann::json& record, int32_t) {
  const std::vector<int64_t> c = record.at("fate_count").get<std::vector<int64_t>>();
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += c[i];
}

void OutcomeCounts::summarise(nlohmann::ordered_json& summary, int64_t trials_run) const {
  nlohmann::ordered_json fractions, errors, intervals;
  for (const NamedEvent& e : events_) {
    const double f = fraction(e.slot);
    fractions[e.name] = f;
    errors[e.name] = optional_json(binomial_standard_error(f, trials_run));
    intervals[e.name] = interval_json(wilson_interval_95(count(e.slot), trials_run));
  }
  summary["outcome_fractions"] = std::move(fractions);
  summary["outcome_standard_errors"] = std::move(errors);
  summary["outcome_intervals_95"] = std::move(intervals);
}

}  // namespace radsim
