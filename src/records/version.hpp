// The program version, from the project version of the build.
#pragma once

#ifndef RADSIM_VERSION
#error "RADSIM_VERSION must be defined by the build"
#endif

namespace radsim {

inline constexpr const char* kProgramVersion = RADSIM_VERSION;

}  // namespace radsim
