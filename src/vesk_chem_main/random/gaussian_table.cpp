#include "vesk_chem_main/random/gaussian_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr int kBlock = 1024;  // deviates evaluated together

// The entries of the floats of [2^-8, 1) with positions [from, to).
void fill_high(double* values, uint32_t from, uint32_t to, LogExp how) {
  alignas(32) double u[kBlock];
  for (uint32_t i = from; i < to; i += kBlock) {
    const int n = static_cast<int>(std::min<uint32_t>(kBlock, to - i));
    for (int k = 0; k < n; ++k) {
      u[k] = static_cast<double>(std::bit_cast<float>(GaussianTable::kFirstHighBits + i + static_cast<uint32_t>(k)));
    }
    sample_batch(u, values + GaussianTable::kLowEntries + i, n, how);
  }
}

// The entries of the uniforms below 2^-8 made from shuffled values
// [from, to) whose index is below `end`; they lie below 2^23.
void fill_low(double* values, int32_t from, int32_t to, uint32_t end, LogExp how) {
  alignas(32) double u[kBlock], out[kBlock];
  for (int32_t iy = from; iy < to;) {
    int n = 0;
    for (; n < kBlock && iy < to; ++iy) {
      const double v = static_cast<double>(ran2_output(iy));
      if (v < 0x1p-8 && GaussianTable::index(v) < end) u[n++] = v;
    }
    sample_batch(u, out, n, how);
    for (int k = 0; k < n; ++k) values[GaussianTable::index(u[k])] = out[k];
  }
}

// Shuffled values 1..2^23 + 2 cover every uniform below 2^-8 (the output
// of 2^23 - 1 already rounds up to 2^-8).
constexpr int32_t kLowEnd = (1 << 23) + 3;
constexpr uint32_t kHigh = GaussianTable::kEntries - GaussianTable::kLowEntries;

int64_t share_start(int64_t n, int k, int parts) { return n * k / parts; }

// The first shuffled value of low share k, and the first entry it owns:
// that of its first uniform. The uniform rises with the shuffled value
// and distinct uniforms have distinct entries, so share k - 1 writes only
// entries below it, and an entry reached from both sides of the boundary
// (the same uniform) belongs to share k.
int32_t low_share_from(int k, int parts) {
  return static_cast<int32_t>(1 + share_start(kLowEnd - 1, k, parts));
}
uint32_t low_share_entry(int k, int parts) {
  if (k == 0) return 0;
  if (k == parts) return GaussianTable::kLowEntries;
  const double u = static_cast<double>(ran2_output(low_share_from(k, parts)));
  return std::min(GaussianTable::index(u), GaussianTable::kLowEntries);
}

void form_share(double* values, int k, int parts, LogExp how) {
  const uint32_t lo = low_share_entry(k, parts), hi = low_share_entry(k + 1, parts);
  std::fill(values + lo, values + hi, std::numeric_limits<double>::quiet_NaN());
  fill_low(values, low_share_from(k, parts), low_share_from(k + 1, parts), hi, how);
  fill_high(values, static_cast<uint32_t>(share_start(kHigh, k, parts)),
            static_cast<uint32_t>(share_start(kHigh, k + 1, parts)), how);
}
}  // namespace

GaussianTable::GaussianTable(int threads, LogExp how) {
  // Whole huge pages where the system grants them: the step loop reads the
  // entries at random, and with 4 KiB pages nearly every read would also
  // miss the address translation cache.
  mapped_ = kBytes + kHugePage;
  map_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    throw std::bad_alloc();
  }
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map_);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  double* values = reinterpret_cast<double*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(values, kBytes, MADV_HUGEPAGE);  // a request; the table is right either way
#endif
  const int parts = std::max(1, threads);
  form_shares(values, 0, parts, parts, how);
  values_ = values;
}

GaussianTable::~GaussianTable() {
  if (map_ != nullptr) munmap(map_, mapped_);
}

void GaussianTable::form_shares(double* values, int first, int count, int parts, LogExp how) {
  std::vector<std::thread> helpers;
  for (int k = first + 1; k < first + count; ++k) {
    try {
      helpers.emplace_back(form_share, values, k, parts, how);
    } catch (const std::system_error&) {
      form_share(values, k, parts, how);  // no thread to be had: this share here
    }
  }
  if (count > 0) form_share(values, first, parts, how);
  for (std::thread& t : helpers) t.join();
}

bool gaussian_table_pays(int64_t ntrial, int32_t nstep) {
  // Four times the table's own cost in deviates at the least; the steps a
  // run may simulate, since trials that end early are not known in advance.
  constexpr int64_t kMinSteps = 4 * int64_t{GaussianTable::kEntries} / 9;
  return nstep > 1 && ntrial * (static_cast<int64_t>(nstep) - 1) >= kMinSteps;
}

}  // namespace radsim
