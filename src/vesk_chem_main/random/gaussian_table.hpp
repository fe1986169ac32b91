// sample(u) for every uniform the generator can produce, formed once per run.
//
// A uniform is a single-precision value fl(fl(IY) * scale) for an integer
// IY in 1..2147483562, so there are fewer than 2^27 distinct uniforms
// (every integer below 2^24 is a float, above it only one in 2, 4, ... 128)
// and the Gaussian deviate is a pure function of the uniform. Evaluating it
// costs two logarithms, an exponential, a square root, two divisions and a
// polynomial of degree 22; reading it from a table a few hundred megabytes
// long costs one memory access, which the step loop starts (prefetch) as
// soon as the uniform is drawn. The entries are the values sample() gives,
// formed by the same four-lane evaluation the step loop uses otherwise, so
// a run gives the same bits with or without the table (a test compares every
// entry a uniform can reach with the one-at-a-time sample()).
//
// Index of a uniform u (exact in both ranges):
//   u < 2^-8: floor(u 2^31). These u come from IY < 2^23, and u 2^31 lies
//             in [IY, IY + 1), so distinct uniforms get distinct entries of
//             1..2^23 - 1 (entry 0 and the entries no uniform reaches hold
//             NaN).
//   u >= 2^-8: 2^23 + the position of u among the floats of [2^-8, 1), each
//             of which has an entry.
//
// The table can also live in memory it does not own: processes on one
// machine that share a segment each form some of its shares (form_shares)
// and then read it through a table made over that memory, so that the
// machine holds it once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim {

class GaussianTable {
 public:
  static constexpr uint32_t kLowEntries = 1u << 23;  // u < 2^-8
  static constexpr uint32_t kEntries = kLowEntries + 8u * (1u << 23);  // and the floats of [2^-8, 1)
  static constexpr std::size_t kBytes = std::size_t{kEntries} * sizeof(double);
  static constexpr uint32_t kFirstHighBits = 0x3B800000u;  // the float 2^-8, first of the high range

  // Allocates and fills the table on `threads` threads (at least one),
  // with log and exp as `how` says (the same entries either way).
  // Throws std::bad_alloc when the memory cannot be had.
  explicit GaussianTable(int threads, LogExp how = LogExp::library);
  // Over kBytes at `values` that someone else owns and has formed whole
  // (every share of form_shares); the memory must outlive the table.
  struct FormedElsewhere {};
  GaussianTable(FormedElsewhere, const double* values) : values_(values) {}
  ~GaussianTable();
  GaussianTable(const GaussianTable&) = delete;
  GaussianTable& operator=(const GaussianTable&) = delete;

  static uint32_t index(double u) {
    if (u < 0x1p-8) return static_cast<uint32_t>(u * 0x1p31);
    return kLowEntries + (std::bit_cast<uint32_t>(static_cast<float>(u)) - kFirstHighBits);
  }

  // sample(u) for a uniform u the generator produced.
  double operator()(double u) const { return values_[index(u)]; }

  // Starts loading the entry of u into the cache.
  void prefetch(double u) const { __builtin_prefetch(values_ + index(u)); }

  // The entry at an index, for tests.
  double entry(uint32_t i) const { return values_[i]; }

  // Forms shares first .. first + count - 1 of the table split into `parts`
  // shares, in kBytes at values, one share per thread (count threads, the
  // calling one among them). Each share writes only entries of its own,
  // the NaN of the entries no uniform reaches included, so shares can be
  // formed at the same time by different processes over shared memory;
  // all `parts` of them make the whole table.
  static void form_shares(double* values, int first, int count, int parts, LogExp how = LogExp::library);

 private:
  static_assert(std::bit_cast<float>(kFirstHighBits) == 0x1p-8f);
  static_assert(std::bit_cast<uint32_t>(1.0f) - kFirstHighBits == 8u * (1u << 23));

  const double* values_ = nullptr;
  std::size_t mapped_ = 0;  // bytes mapped, including the alignment slack
  void* map_ = nullptr;      // none for a table over memory it does not own
};

// Whether a run of ntrial trials of nstep steps draws enough Gaussian
// deviates for the table to pay: its 75.5 million entries cost about as much
// as evaluating that many deviates, and a step uses nine.
bool gaussian_table_pays(int64_t ntrial, int32_t nstep);

}  // namespace radsim
