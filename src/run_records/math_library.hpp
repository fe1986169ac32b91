// Whether this machine's log and exp round as those the reference results
// were made with.
//
// The C library carries several builds of log and exp and picks one when the
// program starts, by what the processor offers; the builds with and without
// fused multiply-add round a few arguments in a million differently. A run
// on a machine that gets another build is a valid run of the same model, but
// its bytes differ from the stored reference runs from the first argument
// that rounds differently on. The check evaluates a handful of arguments the
// engine itself passes to log and exp, on which the two x86-64 builds of
// glibc 2.36 differ (found by tools/math_search.cpp), and compares the bits
// with those of the reference machine (x86-64 with FMA, glibc 2.36).
#pragma once

#include <string>

namespace radsim {

struct MathLibraryCheck {
  bool matches_reference = true;  // every stored result reproduced bit for bit
  std::string glibc;              // version of the C library in use
};

// Evaluates the stored arguments through the library at run time.
MathLibraryCheck check_math_library();

// Whether the Gaussian deviates evaluated with log and exp in vector lanes
// (LogExp::lanes) give this machine's library's bits: the processor has the
// lanes' instructions, and on a sample they agree with the library bit for
// bit: the stored arguments above (on which the library's builds differ)
// and the deviates of 4096 uniforms spread over all the generator can
// produce, its least and largest among them. A few milliseconds, the first
// time; the verdict is kept for the process.
bool check_log_exp_lanes();

// The one line a run prints on standard error when the check fails.
inline constexpr const char* kMathLibraryNotice =
    "radsim: this machine's math library rounds some log/exp results differently from the one the "
    "reference results were made with; this run is a valid run of the same model but will not match "
    "them byte for byte";

}  // namespace radsim
