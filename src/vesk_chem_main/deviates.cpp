#include "vesk_chem_main/deviates.hpp"

#include <algorithm>
#include <cstring>

#include "vesk_chem_main/gaussian.hpp"

namespace radsim {

void Deviates::fill(int n) {
  std::size_t i = static_cast<std::size_t>(filled_);
  const std::size_t end = static_cast<std::size_t>(n);
  if (i < end && g_.idum <= 0) u_[i++] = static_cast<double>(ran2(g_));  // reseeding draw
  // ran2 with its state in registers: the two congruential generators do
  // not depend on the shuffle, so only the table lookup chains the draws.
  int32_t idum = g_.idum, idum2 = g_.IDUM2, iy = g_.IY;
  int32_t* iv = g_.IV.data();
  const uint64_t drawn = end - i;
  for (; i < end; ++i) {
    idum = ran2_detail::advance1(idum);
    idum2 = ran2_detail::advance2(idum2);
    const uint32_t j = static_cast<uint32_t>(iy) / 67108862u;  // iy >= 0 always
    iy = iv[j] - idum2;
    iv[j] = idum;
    if (iy < 1) iy += 2147483562;
    const float out = static_cast<float>(iy) * kRan2Scale;
    u_[i] = static_cast<double>(out < kRan2Ceiling ? out : kRan2Ceiling);
  }
  g_.idum = idum;
  g_.IDUM2 = idum2;
  g_.IY = iy;
  g_.draws += drawn;
  filled_ = n;
}

void Deviates::restart() {
  std::memset(group_.data(), 0, static_cast<std::size_t>(filled_));
  base_ = g_;
  pos_ = filled_ = 0;
}

void Deviates::extend(int n) {
  if (n > kCapacity) {
    // Start the buffer at the current position, keeping what is drawn.
    const Ran2 at_pos = state();
    const std::size_t p = static_cast<std::size_t>(pos_), m = static_cast<std::size_t>(filled_ - pos_);
    std::memmove(u_.data(), u_.data() + p, m * sizeof(double));
    std::memmove(gauss_.data(), gauss_.data() + p, m * sizeof(double));
    std::memmove(group_.data(), group_.data() + p, m);
    std::memset(group_.data() + m, 0, p);  // groups lie inside what was drawn, so all moved
    base_ = at_pos;
    n -= pos_;
    filled_ = static_cast<int>(m);
    pos_ = 0;
  }
  fill(n);
}

void Deviates::evaluate(const int* starts, int k) {
  constexpr int per = kPerBrownianStep;
  double* in = scratch_.data();
  alignas(32) double out[kCapacity];
  for (int g = 0; g < k; ++g) {
    std::copy_n(&u_[static_cast<std::size_t>(starts[g])], per, &in[static_cast<std::size_t>(g * per)]);
  }
  sample_batch(in, out, k * per);
  for (int g = 0; g < k; ++g) {
    const std::size_t s = static_cast<std::size_t>(starts[g]);
    std::copy_n(&out[static_cast<std::size_t>(g * per)], per, &gauss_[s]);
    group_[s] = 1;
  }
}

void Deviates::expect(int steps, int per_step) {
  if (pos_ == filled_) restart();
  steps = std::min(steps, (kCapacity - pos_) / per_step);
  if (steps < 1) steps = 1;
  const int end = pos_ + steps * per_step;
  if (end > filled_) extend(end);
  std::array<int, kCapacity / kPerBrownianStep> starts;
  int k = 0;
  for (int s = 0; s < steps; ++s) {
    const int p = pos_ + s * per_step + per_step - kPerBrownianStep;
    if (group_[static_cast<std::size_t>(p)] == 0) starts[static_cast<std::size_t>(k++)] = p;
  }
  if (k > 0) evaluate(starts.data(), k);
}

Ran2 Deviates::state() const {
  Ran2 g = base_;
  for (int i = 0; i < pos_; ++i) ran2(g);
  return g;
}

void Deviates::sync() {
  g_ = state();
  std::memset(group_.data(), 0, static_cast<std::size_t>(filled_));
  base_ = g_;
  start_draws_ = g_.draws;
  pos_ = filled_ = 0;
}

}  // namespace radsim
