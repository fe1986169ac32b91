// Counts of named events of the trials (how each ended, what happened in
// it): the fraction of trials in each, with its standard error and its
// 95 % Wilson interval in the summary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "observables/observable.hpp"

namespace radsim {

// An event a trial can count in: its slot in the counts, its key in the
// summary (and in Python, sweeps and precision goals), its label on the
// progress line.
struct NamedEvent {
  int32_t slot = 0;
  std::string name;
  std::string label;
};

class OutcomeCounts final : public Observable {
 public:
  // `events` in the order of the outcome line, in slots 0..slots-1 of the
  // counts (a slot no event names counts nothing).
  OutcomeCounts(std::string name, std::vector<NamedEvent> events, int32_t slots);

  std::unique_ptr<Observable> fresh() const override;
  std::unique_ptr<Observable> clone() const override { return std::make_unique<OutcomeCounts>(*this); }
  void add(const TrialRecord& r, int32_t ntrial) override;
  void finish(int32_t ntrial) override;
  void save(nlohmann::json& record) const override;
  std::string check_saved(const nlohmann::json& record, int64_t trials) const override;
  void add_saved(const nlohmann::json& record, int32_t ntrial) override;
  void summarise(nlohmann::ordered_json& summary, int64_t trials_run) const override;
  // "<name>": the fraction of trials in each event, in the events' order.
  std::vector<NamedArray> arrays() const override;

  const std::vector<NamedEvent>& events() const { return events_; }
  // The slot of the event called name, or none.
  std::optional<int32_t> slot_of(const std::string& name) const;
  int64_t count(int32_t slot) const { return counts_[static_cast<std::size_t>(slot)]; }
  double fraction(int32_t slot) const { return values_[static_cast<std::size_t>(slot)]; }
  const std::vector<int64_t>& counts() const { return counts_; }
  // The counts a record of trials holds (save()), by slot; none when the
  // record is of a model without outcome counts.
  static std::vector<int64_t> saved_counts(const nlohmann::json& record);
  std::vector<int64_t>& counts() { return counts_; }

 private:
  std::vector<NamedEvent> events_;
  std::vector<int64_t> counts_;
  std::vector<double> values_;
  std::vector<double> sums_;
  double sums_weight_ = 0.0;
};

}  // namespace radsim
