// The fixed sizes of the records.
#pragma once

#include <cstdint>

namespace radsim {

inline constexpr int32_t kSurvCapacity = 10000000;  // steps the survival table holds
inline constexpr int32_t kNrbin = 10000;            // distance bins of the three programs
inline constexpr int kSnapshots = 10;               // snapshot times of the distance histograms

}  // namespace radsim
