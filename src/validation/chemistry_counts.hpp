// What the validation reads of a chemistry's run by the many-particle
// engine: the sums and sums of squares of every integer tally of its
// trials (species counts at the report times, reactions by each report
// time, target hits), and how many trials' counts were not those their
// reactions make. They are integers, so they add up exactly however the
// trials were shared among threads or processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/chemistry.hpp"
#include "records/trial_record.hpp"

namespace radsim::validation {

// One run of a chemistry in a case: its label, the chemistry, its trials
// and which of the suite's streams it takes (keyed by the seed plus this).
struct ChemistryRun {
  std::string label;
  chem::Chemistry chemistry;
  int64_t trials = 0;
  uint64_t stream = 0;
};

struct Estimate {
  double mean = 0.0;
  double se = 0.0;  // of the mean: the sample's standard deviation over sqrt(n)
};

class ChemistryCounts {
 public:
  explicit ChemistryCounts(const chem::Chemistry& c);

  // A finished trial's record, in any order of the trials.
  void add(const TrialRecord& r);

  // Species s at report time k, and reaction counter q (the pair reactions,
  // then the first-order ones) by report time k: mean per trial and its
  // standard error.
  Estimate count(int32_t s, int32_t k) const;
  Estimate reactions(int32_t q, int32_t k) const;
  int64_t trials() const { return checks[0]; }
  // Trials whose counts were checked against their reactions, and those
  // whose counts were not the ones their reactions make (none may be).
  int64_t balance_checked() const { return checks[1]; }
  int64_t unbalanced() const { return checks[2]; }
  int32_t report_times() const { return ntimes_; }
  // The steps the trials took, summed (not a result: what a run cost).
  int64_t steps() const { return checks[3]; }

  // Per tally of a trial, in the engine's layout (many_particle/tables.hpp).
  std::vector<int64_t> sum, sum_of_squares;
  // Trials added, trials checked, trials unbalanced, steps taken.
  std::vector<int64_t> checks = std::vector<int64_t>(4, 0);

 private:
  Estimate of(std::size_t tally) const;
  bool balanced(const TrialRecord& r) const;

  int32_t nspecies_ = 0, ncounters_ = 0, ntimes_ = 0;
  std::size_t count0_ = 0, reactions0_ = 0;  // the tallies of time 0
  // change_[q * nspecies + s]: what one reaction of counter q does to the
  // count of species s (its products less its reactants).
  std::vector<int64_t> change_;
  // The counts every trial starts with, when every start entry gives a
  // fixed count; empty otherwise (then only the changes between report
  // times are checked).
  std::vector<int64_t> start_;
  bool checkable_ = true;  // false when targets react: their hits are not counted by report time
};

}  // namespace radsim::validation
