// Fast-forward of the uniform generator: the state n draws ahead, bit for
// bit what n calls of ran2 leave behind (seed cell, shuffle table, last
// shuffled value, second generator and draw count).
//
// The two congruential sequences do not depend on the shuffle table, so
// they are computed ahead by exact jump-ahead, several terms at once. What
// remains serial is the table chain: each draw's slot is chosen by the
// previous shuffled value. That chain is run on a guessed slot (the top
// five bits of the difference just formed) and verified beside it; a block
// with a wrong guess, about one draw in a million, is run again exactly.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk_chem_main/ran2.hpp"

namespace radsim {

enum class SkipKernel {
  kAuto,    // AVX2 when the processor has it, otherwise the portable form
  kScalar,  // portable form: jump-ahead in scalar lanes
  kAvx2,    // congruential terms computed in AVX2 lanes (falls back when absent)
  kPlain,   // one ran2 call per draw, the reference
};

// Whether the processor and the build can run the AVX2 form.
bool ran2_skip_has_avx2();

// Advances g by n draws. With a cancel flag, polls it every few hundred
// thousand draws and returns false, leaving g in an unspecified state,
// once it is set; otherwise returns true.
bool ran2_skip(Ran2& g, uint64_t n, const std::atomic<bool>* cancel = nullptr,
               SkipKernel kernel = SkipKernel::kAuto);

}  // namespace radsim
