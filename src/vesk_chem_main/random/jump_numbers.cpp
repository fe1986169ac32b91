#include "vesk_chem_main/random/jump_numbers.hpp"

#include <cmath>

#include "vesk_chem_main/random/philox_stream.hpp"

namespace radsim {

uint32_t JumpNumbers::word() {
  if (left_ == 0) {
    words_ = philox_block(seed_, trial_, block_++);
    left_ = 4;
  }
  return words_[static_cast<std::size_t>(4 - left_--)];
}

double JumpNumbers::uniform() {
  ++numbers_;
  const uint64_t hi = word() >> 5;  // 27 bits
  const uint64_t lo = word() >> 6;  // 26 bits
  const uint64_t m = (hi << 26) | lo;
  return (static_cast<double>(m) + 0.5) * 0x1p-53;
}

double JumpNumbers::normal() {
  if (has_spare_) {
    has_spare_ = false;
    ++numbers_;
    return spare_normal_;
  }
  const double u1 = uniform();
  const double u2 = uniform();
  numbers_ -= 1;  // the pair of uniforms makes two normals
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double a = 6.283185307179586 * u2;
  spare_normal_ = r * std::sin(a);
  has_spare_ = true;
  return r * std::cos(a);
}

int64_t JumpNumbers::first_success(double p, int64_t limit) {
  if (!(p > 0.0)) return limit + 1;
  if (p >= 1.0) return 1;
  const double v = uniform();
  // P(n > m) = (1 - p)^m: the tests 1..m all fail.
  const double n = std::floor(std::log(v) / std::log1p(-p));
  if (!(n < static_cast<double>(limit))) return limit + 1;
  return 1 + static_cast<int64_t>(n);
}

}  // namespace radsim
