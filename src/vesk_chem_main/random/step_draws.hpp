// The uniforms a time step draws, item by item: the one place that says
// how many. The step loop plans with them, the deviate buffer draws ahead
// by them, and the single stream's fast-forward skips a trial's remaining
// steps by them; a step that draws one more uniform changes this file and
// nothing else.
#pragma once

#include <cstdint>

#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

// In the order a step draws them.
inline constexpr int kScavengingDraws = 1;  // while species 2 can be scavenged and is outside the target
inline constexpr int kTargetDraws = 2;      // the target tests of species 1 and 2, every step
inline constexpr int kPairDraws = 1;        // each partner of the pair reactions tested, in contact or not
inline constexpr int kBrownianDraws = 9;    // x, y, z of particles 1, 2 and 3, every step
// With the path contact (reactions.contact = "path"), last, after the
// Brownian step and the encounter release: one uniform for pair (1, 2), then
// one for pair (1, 3), for each pair whose path may have touched its
// reaction sphere (draws_touch_uniform); none at the trial's last step,
// whose move no pair test follows.
inline constexpr int kTouchDraws = 1;

// The smallest uniform either stream gives (ran2_output(1), the per-trial
// streams' too), and -ln of it, rounded down (exp(-kTouchExponentLimit)
// rounds below kSmallestUniform).
inline constexpr double kSmallestUniform = static_cast<double>(kRan2Scale);  // 4.656613428188905e-10
inline constexpr double kTouchExponentLimit = 21.487562478149023;

// Whether a pair (1, j) draws its touch uniform in a step: its partner is
// tested in the step (partner 2 only while not scavenged) and the step is
// not the trial's last (`open`), it holds no encounter, it lies outside
// its reaction radius R at both ends of the move (a = r_a - R > 0,
// b = r_b - R > 0), and the bridge's exponent a b / (D dt) is at most
// kTouchExponentLimit. A larger exponent gives a touch probability below
// every uniform: a draw would never touch, so the pairs far from contact
// draw nothing and the count depends only on the trial's state.
constexpr bool draws_touch_uniform(bool open, bool in_encounter, double a, double b, double d_dt) {
  return open && !in_encounter && a > 0 && b > 0 && (a * b) / d_dt <= kTouchExponentLimit;
}

// The draws of a step that runs to its end: with or without the scavenging
// uniform, and with `partners` partners of the pair reactions (2, or 1
// once species 2 has been scavenged).
constexpr int draws_of_step(bool scavenging_test, int partners) {
  return (scavenging_test ? kScavengingDraws : 0) + kTargetDraws + partners * kPairDraws + kBrownianDraws;
}

// Steps that run to their end draw
inline constexpr int kDrawsUnscavenged = draws_of_step(false, 2);   // 13: no scavenging in the model
inline constexpr int kDrawsScavenged = draws_of_step(false, 1);     // 12: species 2 scavenged
inline constexpr int kDrawsScavengingOpen = draws_of_step(true, 2); // 14: it may be scavenged in this step
inline constexpr int kDrawsScavengingStep = draws_of_step(true, 1); // 13: the step whose uniform scavenges it

// The draws of `steps` time steps of a trial that completes them. Without
// an open scavenging test every step draws per_step. With one, each step
// draws open_per_step, the first of them the scavenging uniform u, up to
// and including the first step with u > p_survive (strictly; u the
// generator's single-precision output widened to double), which draws
// closing_per_step instead; every step after it draws per_step.
struct StepDraws {
  uint64_t steps = 0;
  uint32_t per_step = kDrawsUnscavenged;
  bool scavenging_open = false;
  uint32_t open_per_step = kDrawsScavengingOpen;
  uint32_t closing_per_step = kDrawsScavengingStep;
  double p_survive = 1.0;

  // The draws of the steps if the test never removes species 2.
  uint64_t most_draws() const { return steps * (scavenging_open ? open_per_step : per_step); }
};

}  // namespace radsim
