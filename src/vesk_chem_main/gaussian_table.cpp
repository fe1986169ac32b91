#include "vesk_chem_main/gaussian_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "vesk_chem_main/gaussian.hpp"
#include "vesk_chem_main/ran2.hpp"

namespace radsim {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr int kBlock = 1024;  // deviates evaluated together

// The entries of the floats of [2^-8, 1) with positions [from, to).
void fill_high(double* values, uint32_t from, uint32_t to) {
  alignas(32) double u[kBlock];
  for (uint32_t i = from; i < to; i += kBlock) {
    const int n = static_cast<int>(std::min<uint32_t>(kBlock, to - i));
    for (int k = 0; k < n; ++k) {
      u[k] = static_cast<double>(std::bit_cast<float>(GaussianTable::kFirstHighBits + i + static_cast<uint32_t>(k)));
    }
    sample_batch(u, values + GaussianTable::kLowEntries + i, n);
  }
}

// The entries of the uniforms below 2^-8 made from shuffled values
// [from, to); they lie below 2^23.
void fill_low(double* values, int32_t from, int32_t to) {
  alignas(32) double u[kBlock], out[kBlock];
  for (int32_t iy = from; iy < to;) {
    int n = 0;
    for (; n < kBlock && iy < to; ++iy) {
      const double v = static_cast<double>(ran2_output(iy));
      if (v < 0x1p-8) u[n++] = v;
    }
    sample_batch(u, out, n);
    for (int k = 0; k < n; ++k) values[GaussianTable::index(u[k])] = out[k];
  }
}
}  // namespace

GaussianTable::GaussianTable(int threads) {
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
  values_ = reinterpret_cast<double*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(values_, kBytes, MADV_HUGEPAGE);  // a request; the table is right either way
#endif
  fill(std::max(1, threads));
}

GaussianTable::~GaussianTable() {
  if (map_ != nullptr) munmap(map_, mapped_);
}

void GaussianTable::fill(int threads) {
  std::fill_n(values_, kLowEntries, std::numeric_limits<double>::quiet_NaN());
  // Shuffled values 1..2^23 + 2 cover every uniform below 2^-8 (the output
  // of 2^23 - 1 already rounds up to 2^-8).
  constexpr int32_t kLowEnd = (1 << 23) + 3;
  constexpr uint32_t kHigh = kEntries - kLowEntries;
  auto share = [threads](int64_t n, int k) { return static_cast<int64_t>(n * k / threads); };
  auto work = [&](int k) {
    fill_low(values_, static_cast<int32_t>(1 + share(kLowEnd - 1, k)),
             static_cast<int32_t>(1 + share(kLowEnd - 1, k + 1)));
    fill_high(values_, static_cast<uint32_t>(share(kHigh, k)), static_cast<uint32_t>(share(kHigh, k + 1)));
  };
  std::vector<std::thread> helpers;
  for (int k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work, k);
    } catch (const std::system_error&) {
      work(k);  // no thread to be had: this share here
    }
  }
  work(0);
  for (std::thread& t : helpers) t.join();
}

bool gaussian_table_pays(int64_t ntrial, int32_t nstep) {
  // Four times the table's own cost in deviates at the least; the steps a
  // run may simulate, since trials that end early are not known in advance.
  constexpr int64_t kMinSteps = 4 * int64_t{GaussianTable::kEntries} / 9;
  return nstep > 1 && ntrial * (static_cast<int64_t>(nstep) - 1) >= kMinSteps;
}

}  // namespace radsim
