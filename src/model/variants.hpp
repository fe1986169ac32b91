// The parameter sets of the three deliverables. Everything else about a run
// is the same in all three.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace radsim {

struct Variant {
  std::string_view name;
  double site_offset_nm;  // x of species 2 and 3 at trial start (nm)
  int32_t ntrial;
  bool scavenging;        // whether species 2 can be scavenged
  double k_s;             // scavenging rate constant (1/s), when it can
  bool distance_files;    // whether rd12_001.out and rd13_001.out are written
};

inline constexpr Variant kFar{"far", 6.0, 500000, true, 3e8, true};
inline constexpr Variant kMid{"mid", 4.0, 500000, true, 1e9, false};
inline constexpr Variant kNear{"near", 1.2, 50000, false, 0.0, true};

inline std::optional<Variant> variant_by_name(std::string_view name) {
  for (const Variant& v : {kFar, kMid, kNear}) {
    if (v.name == name) return v;
  }
  return std::nullopt;
}

}  // namespace radsim
