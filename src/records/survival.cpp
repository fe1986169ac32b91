#include "records/survival.hpp"

#include <algorithm>

namespace radsim {

namespace {

// The three species of a step lie side by side, so one species' row has a stride of 3: s = 2, t =
// 5 gives 4 * 3 + 1 = 13.
std::size_t surv_index(int32_t s, int32_t t) {
  return static_cast<std::size_t>(t - 1) * 3 + static_cast<std::size_t>(s - 1);
}

// f(0..k): 1.0 less one weight at a time, formed once and extended as the
// counts grow.
const std::vector<double>& survival_by_count(Accumulators& acc, int32_t ntrial, int64_t k) {
  const double w = trial_weight(ntrial);
  std::vector<double>& f = acc.surv_by_count;
  // A table formed with another weight is useless, so it restarts at f(0) = 1. After
  // init_accumulators the stored weight is 0, which forces this on first use.
  if (acc.count_weight != w) {
    f.assign(1, 1.0);
    acc.count_weight = w;
  }
  while (static_cast<int64_t>(f.size()) <= k) f.push_back(f.back() - w);
  return f;
}

// The row of species s as doubles, f of the prefix sums of its counts.
void form_row(Accumulators& acc, int32_t ntrial, int32_t s) {
  // No prefix sum exceeds the species' total, so a table reaching that total covers every index
  // used below.
  const std::vector<double>& f = survival_by_count(acc, ntrial, acc.surv_removed[static_cast<std::size_t>(s)]);
  uint64_t k = 0;
  for (int32_t t = 1; t <= acc.nstep; ++t) {
    const std::size_t i = surv_index(s, t);
    // With five steps and removals starting at steps 2 and 4, k runs 0, 1, 1, 2, 2.
    k += acc.surv_starts[i];
    acc.surv[i] = f[k];
  }
}

// Moves species s to the exact path, if its counts stopped giving the
// doubles of removal-by-removal updates after `more` further removals.
void keep_exact_if_needed(Accumulators& acc, int32_t ntrial, int32_t s, int64_t more) {
  const std::size_t us = static_cast<std::size_t>(s);
  if (acc.surv_exact[us]) return;
  const int64_t k = acc.surv_removed[us] + more;
  // With ntrial = 4, f runs 1, 0.75, 0.5, 0.25, 0, so four removals stay counted and a fifth, at
  // -0.25, moves the row.
  if (survival_by_count(acc, ntrial, k)[static_cast<std::size_t>(k)] >= 0.0) return;
  // The row is formed from earlier removals only; the pending ones are then subtracted by
  // survival_decrement. The species stays on this path until init_accumulators.
  form_row(acc, ntrial, s);
  acc.surv_exact[us] = true;
}

}  // namespace

void init_accumulators(Accumulators& acc, int32_t nstep, int32_t nrbin) {
  acc.nstep = nstep;
  acc.nrbin = nrbin;
  const std::size_t nsurv = static_cast<std::size_t>(nstep) * 3;
  const std::size_t nrdist = static_cast<std::size_t>(nrbin + 1) * kSnapshots * 3;
  acc.surv.assign(nsurv, 1.0);
  acc.rdist.assign(nrdist, 0.0);
  acc.fate.fill(0.0);
  acc.surv_starts.assign(nsurv, 0);
  acc.surv_removed.fill(0);
  acc.surv_exact.fill(false);
  acc.rdist_count.assign(nrdist, 0);
  acc.fate_count.fill(0);
  acc.surv_by_count.clear();
  acc.count_weight = 0.0;
}

// The model's rule: removals in the target and by scavenging are clamped,
// those of pair reactions are not, so a species removed twice can take its
// survival below 0 (docs/MODEL.md, "Rules of the model that look surprising").
void survival_decrement(Accumulators& acc, int32_t ntrial, int32_t s, int32_t t, bool clamped) {
  const double w = trial_weight(ntrial);
  const int32_t nstep = acc.nstep;
  // This also keeps the unsigned length below from wrapping.
  if (t > nstep) return;  // callers pass steps from 1 on
  double* row = acc.surv.data() + surv_index(s, t);
  const std::size_t n = static_cast<std::size_t>(nstep - t + 1);
  if (clamped) {
    for (std::size_t i = 0; i < n; ++i) row[3 * i] = std::max(0.0, row[3 * i] - w);
  } else {
    for (std::size_t i = 0; i < n; ++i) row[3 * i] = row[3 * i] - w;
  }
}

void apply_removals(Accumulators& acc, int32_t ntrial, const Decrement* removals, int32_t n) {
  std::array<int64_t, 4> count{};
  for (int32_t i = 0; i < n; ++i) {
    const Decrement& d = removals[i];
    if (d.from_step <= acc.nstep) ++count[static_cast<std::size_t>(d.species)];
  }
  // The whole trial is tested before any of it is applied, so its removals of one species all take
  // the same path.
  for (int32_t s = 1; s <= 3; ++s) keep_exact_if_needed(acc, ntrial, s, count[static_cast<std::size_t>(s)]);
  for (int32_t i = 0; i < n; ++i) {
    const Decrement& d = removals[i];
    if (d.from_step > acc.nstep) continue;  // removes nothing
    const std::size_t us = static_cast<std::size_t>(d.species);
    if (acc.surv_exact[us]) {
      survival_decrement(acc, ntrial, d.species, d.from_step, d.clamped);
    } else {
      ++acc.surv_starts[surv_index(d.species, d.from_step)];
      ++acc.surv_removed[us];
    }
  }
}

TrialCells cells_of(const TrialState& trial) {
  TrialCells c;
  const TrialRecord& rec = trial.record;
  auto add_bin = [&c](int32_t bin, std::size_t k, std::size_t pair) {
    if (bin < 0) return;
    const std::size_t cell = (static_cast<std::size_t>(bin) * kSnapshots + k) * 3 + pair;
    c.bins[static_cast<std::size_t>(c.nbins++)] = static_cast<uint32_t>(cell);
  };
  for (std::size_t k = 0; k < kSnapshots; ++k) {
    add_bin(rec.bin12[k], k, 1);
    add_bin(rec.bin13[k], k, 2);
  }
  if (trial.analyze7.scav_oh == 1) c.slots[static_cast<std::size_t>(c.nslots++)] = kFateScavenged;
  const int slot = fate_slot(trial.iend);
  if (slot > 0) c.slots[static_cast<std::size_t>(c.nslots++)] = slot;
  return c;
}

void apply_trial(Accumulators& acc, int32_t ntrial, const TrialState& trial) {
  const TrialRecord& rec = trial.record;
  apply_removals(acc, ntrial, rec.decrements.data(), rec.ndecrements);
  const TrialCells c = cells_of(trial);
  for (int32_t i = 0; i < c.nbins; ++i) ++acc.rdist_count[c.bins[static_cast<std::size_t>(i)]];
  for (int32_t i = 0; i < c.nslots; ++i) {
    ++acc.fate_count[static_cast<std::size_t>(c.slots[static_cast<std::size_t>(i)])];
  }
}

void finish_accumulators(Accumulators& acc, int32_t ntrial) {
  for (int32_t s = 1; s <= 3; ++s) {
    // Rows on the exact path already hold their doubles; forming them from the counts would lose
    // the later removals.
    if (!acc.surv_exact[static_cast<std::size_t>(s)]) form_row(acc, ntrial, s);
  }
  // g(0..n): 0.0 plus one weight at a time; no bin or slot counts more
  // trials than the largest count.
  uint64_t most = 0;
  for (uint32_t c : acc.rdist_count) most = std::max<uint64_t>(most, c);
  for (int64_t c : acc.fate_count) most = std::max<uint64_t>(most, static_cast<uint64_t>(c));
  const double w = trial_weight(ntrial);
  std::vector<double> g(most + 1, 0.0);
  // Repeated addition is kept because n * w can round differently.
  for (std::size_t n = 1; n <= most; ++n) g[n] = g[n - 1] + w;
  for (std::size_t i = 0; i < acc.rdist.size(); ++i) acc.rdist[i] = g[acc.rdist_count[i]];
  for (std::size_t slot = 0; slot < acc.fate.size(); ++slot)
    acc.fate[slot] = g[static_cast<std::size_t>(acc.fate_count[slot])];
}

}  // namespace radsim
