// The numbers of a trial's adaptive jumps (kernels/adaptive_jump.hpp):
// uniforms and normals in double precision, and the step of the first
// success of a run of Bernoulli tests.
//
// They come from the trial's own Philox stream (philox_stream.hpp), from
// its counters 2^63 on: block 2^63 + b of trial k under the run's seed,
// whose four words are used in order. The single steps' uniforms use the
// blocks from 0 on and never reach 2^63, so the jumps' numbers and the
// steps' uniforms are disjoint parts of one stream, and a trial's results
// depend only on the seed and its number, whatever the threads, ranks or
// resumes. docs/ADAPTIVE.md states the definition.
#pragma once

#include <array>
#include <cstdint>

namespace radsim {

class JumpNumbers {
 public:
  static constexpr uint64_t kFirstBlock = uint64_t{1} << 63;

  JumpNumbers(uint64_t seed, uint64_t trial) : seed_(seed), trial_(trial) {}

  // Uniform on (0, 1): two words, 53 bits, (m + 1/2) / 2^53 for m the 53
  // bits, so never 0 nor 1.
  double uniform();
  // Standard normal: Box-Muller on two uniforms, both of the pair used.
  double normal();
  // The number of the first success in a run of tests each succeeding with
  // probability p, 1, 2, ...: 1 + floor(log(v) / log(1 - p)) for a uniform
  // v, exactly geometric; limit + 1 when it would exceed limit (or p = 0).
  int64_t first_success(double p, int64_t limit);

  uint64_t numbers() const { return numbers_; }  // uniforms and normals handed out

 private:
  uint32_t word();

  uint64_t seed_, trial_;
  uint64_t block_ = kFirstBlock;
  std::array<uint32_t, 4> words_{};
  int left_ = 0;  // words of words_ not yet used
  double spare_normal_ = 0.0;
  bool has_spare_ = false;
  uint64_t numbers_ = 0;
};

}  // namespace radsim
