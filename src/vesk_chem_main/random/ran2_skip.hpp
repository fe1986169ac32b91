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
//
// ran2_skip_steps fast-forwards over the draws of a trial's remaining time
// steps when their number depends on the draws themselves: while species 2
// can still be scavenged, the first draw of every step is the scavenging
// uniform, and the step whose uniform exceeds the survival probability
// removes species 2 and changes how many draws every later step takes. The
// fast-forward makes that one comparison per step beside the chain.
#pragma once

#include <atomic>
#include <cstdint>

#include "vesk_chem_main/random/ran2.hpp"
#include "vesk_chem_main/random/step_draws.hpp"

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

// The largest shuffled value IY whose output u satisfies !(u > p): the
// output does not decrease with IY, so the scavenging test is IY > this.
uint32_t ran2_survive_bound(double p);

// Advances g over the draws of s, bit for bit what drawing them one by one
// and making the comparison at the first draw of each step leaves behind.
// Cancel and kernel as for ran2_skip; kPlain is the one-call-at-a-time
// reference.
bool ran2_skip_steps(Ran2& g, const StepDraws& s, const std::atomic<bool>* cancel = nullptr,
                     SkipKernel kernel = SkipKernel::kAuto);

}  // namespace radsim
