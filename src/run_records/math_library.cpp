#include "run_records/math_library.hpp"

#include <gnu/libc-version.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "records/numerics.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

namespace {

struct StoredResult {
  bool is_log;        // log, else exp
  uint64_t argument;  // bits of the argument
  uint64_t result;    // bits of the result on the reference machine
};

// Arguments the engine passes, each rounded differently by the build of
// glibc 2.36 without FMA (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4),
// with the results of the build with FMA. From radsim_math_search.
constexpr std::array<StoredResult, 8> kStored{{
    {true, 0x3f42613020000000, 0xc01df1a095d3aa8d},   // log z of a Gaussian deviate, z = 5.609e-4
    {true, 0x3f45e0ee20000000, 0xc01d3f2d8c23ee48},   // log z, z = 6.677e-4
    {true, 0x400c0696478ca4ee, 0x3ff40f145408d0b8},   // log u of a deviate, u = 3.5032
    {true, 0x4009df0d404bd1e7, 0x3ff2c771d6484602},   // log u, u = 3.2339
    {false, 0x4023516abcadf8e0, 0x40ce9731b1f97877},  // exp in a deviate, of 9.6590
    {false, 0x402316bd132b7703, 0x40cb4735f9e1c701},  // exp in a deviate, of 9.5444
    {false, 0xc023a9f2a34e0323, 0x3f0c28b46b6caf55},  // exp in the permittivity, of -9.8319
    {false, 0xc03c8bdb6f84e17a, 0x3d5c2cee5bae0115},  // exp in the mode-2 radius table, of -28.546
}};

}  // namespace

MathLibraryCheck check_math_library() {
  MathLibraryCheck c;
  c.glibc = gnu_get_libc_version();
  for (const StoredResult& s : kStored) {
    // Hidden from the optimiser: the compiler's own exp and log are
    // correctly rounded and would answer in place of the library.
    const double x = runtime_value(std::bit_cast<double>(s.argument));
    const double y = s.is_log ? std::log(x) : std::exp(x);
    if (std::bit_cast<uint64_t>(y) != s.result) c.matches_reference = false;
  }
  return c;
}

namespace {
bool lanes_agree() {
  if (!log_exp_lanes_supported()) return false;
  for (const StoredResult& s : kStored) {
    const double x = std::bit_cast<double>(s.argument);
    const double want = s.is_log ? std::log(runtime_value(x)) : std::exp(runtime_value(x));
    double got;
    (s.is_log ? gaussian_detail::log_lanes : gaussian_detail::exp_lanes)(&x, &got, 1);
    if (std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(want)) return false;
  }
  // Shuffled values 1..2147483562 in even steps, the last one included.
  constexpr int kSample = 4096;
  constexpr int32_t kLargest = 2147483562;
  std::array<double, kSample> u, lanes, library;
  for (int k = 0; k < kSample; ++k) {
    const int32_t iy = static_cast<int32_t>(1 + int64_t{kLargest - 1} * k / (kSample - 1));
    u[static_cast<std::size_t>(k)] = static_cast<double>(ran2_output(iy));
  }
  sample_batch(u.data(), lanes.data(), kSample, LogExp::lanes);
  sample_batch_scalar(u.data(), library.data(), kSample);
  for (int k = 0; k < kSample; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (std::bit_cast<uint64_t>(lanes[i]) != std::bit_cast<uint64_t>(library[i])) return false;
  }
  return true;
}
}  // namespace

bool check_log_exp_lanes() {
  static const bool agree = lanes_agree();  // the machine and its library do not change
  return agree;
}

}  // namespace radsim
