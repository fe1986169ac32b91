// The tables and constants of the C library's log and exp on x86-64
// (glibc 2.36; the same in the builds with and without fused multiply-add,
// which differ only in their code), for the evaluation of both in vector
// lanes (log_exp_lanes.hpp). The values are those of the library's own
// data, read from the shared object this machine loads; the tests compare
// the lanes with std::log and std::exp, and a run checks them on a sample
// before it uses them, so a library with other tables only costs speed.
#pragma once

#include <cstdint>

namespace radsim::libm_data {

// log(x), x = 2^k z with z in [0x1.6p-1, 0x1.6p+0) split into 128
// intervals: invc near 1/c and logc = log(c) for a c inside interval i.
struct LogEntry {
  double invc, logc;
};
extern const LogEntry kLogTable[128];

inline constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
inline constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
// log1p(r) - r ~ A0 r^2 + ... + A4 r^6 on |r| < 1/256.
inline constexpr double kLogA[5] = {-0x1.0000000000001p-1, 0x1.555555551305bp-2, -0x1.fffffffeb4590p-3,
                                    0x1.999b324f10111p-3, -0x1.55575e506c89fp-3};
// log(1 + r) - r ~ B0 r^2 + ... + B10 r^12 for x = 1 + r near 1.
inline constexpr double kLogB[11] = {-0x1.0000000000000p-1, 0x1.5555555555577p-2, -0x1.ffffffffffdcbp-3,
                                     0x1.999999995dd0cp-3,  -0x1.55555556745a7p-3, 0x1.24924a344de30p-3,
                                     -0x1.fffffa4423d65p-4, 0x1.c7184282ad6cap-4,  -0x1.999eb43b068ffp-4,
                                     0x1.78182f7afd085p-4,  -0x1.5521375d145cdp-4};
inline constexpr uint64_t kLogOff = 0x3fe6000000000000;     // bits of 0x1.6p-1
inline constexpr uint64_t kLogNearLo = 0x3fee000000000000;  // x in [1 - 2^-4, 1 + 0x1.09p-4)
inline constexpr uint64_t kLogNearHi = 0x3ff1090000000000;  //   takes the polynomial of x - 1

// exp(x) = 2^(k/128) exp(r): entry 2j is the bits of the tail t_j, entry
// 2j + 1 the bits of 2^(j/128) less j << 45, so that adding k << 45 to it
// gives the scale 2^(k/128) (1 - t_j) for k = j mod 128.
extern const uint64_t kExpTable[256];

inline constexpr double kExpInvLn2N = 0x1.71547652b82fep+7;  // 128 / ln 2
inline constexpr double kExpNegLn2HiN = -0x1.62e42fefa0000p-8;
inline constexpr double kExpNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
inline constexpr double kExpShift = 0x1.8p+52;
// exp(r) - 1 - r ~ C2 r^2 + ... + C5 r^5.
inline constexpr double kExpC[4] = {0x1.ffffffffffdbdp-2, 0x1.555555555543cp-3, 0x1.55555cf172b91p-5,
                                    0x1.1111167a4d017p-7};

}  // namespace radsim::libm_data
