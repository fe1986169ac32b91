// How a trial ends and where it counts: the trial end codes, the slots of
// the outcome fractions, and the one table of the outcomes' order in the
// outcome line, with their keys in the summary and labels on the progress
// line.
#pragma once

#include <array>
#include <cstdint>

namespace radsim {

// The trial end code iend. Codes 3 and 4 do not end the trial: the model's
// rule is that a pair reaction may still follow, and a trial that reaches
// its last step ends with the code it has then (docs/MODEL.md, "Rules of
// the model that look surprising").
enum EndCode : int32_t {
  kEndNone = 0,              // no decisive event: the trial runs to its last step
  kEndPairReaction = 1,      // species 1 recombined at step 1, or reacted with species 2 or 3; ends the trial
  kEndElectronInTarget = 3,  // species 1 has reacted in the target, species 2 has not
  kEndOhInTarget = 4,        // species 2 has reacted in the target, species 1 has not
  kEndBothInTarget = 5,      // both have reacted in the target; ends the trial
};

// The slots of the outcome fractions fate, numbered 1..6 as the records
// number them; arrays indexed by slot have kFateSlots entries, 0 unused.
enum FateSlot : int {
  kFatePairReaction = 1,      // ended with kEndPairReaction
  kFateScavenged = 2,         // species 2 was scavenged (counted besides one of the others)
  kFateRanToEnd = 3,          // ended with kEndNone
  kFateElectronInTarget = 4,  // ended with kEndElectronInTarget
  kFateOhInTarget = 5,        // ended with kEndOhInTarget
  kFateBothInTarget = 6,      // ended with kEndBothInTarget
};
inline constexpr int kFateSlots = 7;
using FateCounts = std::array<int64_t, kFateSlots>;     // trials counted in each slot
using FateFractions = std::array<double, kFateSlots>;  // the fractions fate

// The six outcomes in the order of the outcome line: the slot each reads,
// its key in the summary (and in the Python module, sweeps and precision
// goals), its label on the progress line.
struct Outcome {
  FateSlot slot;
  const char* name;
  const char* label;
};
inline constexpr std::array<Outcome, 6> kOutcomeLine{{
    {kFateRanToEnd, "ran_to_end", "ran to end"},
    {kFatePairReaction, "pair_reaction", "pair reaction"},
    {kFateScavenged, "species2_scavenged", "scavenged"},
    {kFateElectronInTarget, "species1_in_target", "e in target"},
    {kFateOhInTarget, "species2_in_target", "OH in target"},
    {kFateBothInTarget, "both_in_target", "both"},
}};

// The slot a trial with end code iend counts in at its end (0 for a code
// that is none of the above).
constexpr int fate_slot(int32_t iend) {
  switch (iend) {
    case kEndNone: return kFateRanToEnd;
    case kEndPairReaction: return kFatePairReaction;
    case kEndElectronInTarget: return kFateElectronInTarget;
    case kEndOhInTarget: return kFateOhInTarget;
    case kEndBothInTarget: return kFateBothInTarget;
    default: return 0;
  }
}

// The position of a slot in the outcome line (-1 for slot 0).
constexpr int line_position(int slot) {
  for (std::size_t i = 0; i < kOutcomeLine.size(); ++i) {
    if (kOutcomeLine[i].slot == slot) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace radsim
