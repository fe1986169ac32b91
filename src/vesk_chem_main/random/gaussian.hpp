// Gaussian deviates by inversion of the complementary error function.
#pragma once

namespace radsim {

// x with erfc(x) = y, for 0 < y < 2 (rational start, one refinement step).
double dierfc(double y);

// A normal deviate of mean 0 and variance 1/2 from one widened uniform u:
// sample(u) = dierfc(2 - 2u), so P(X > a) = P(u > 1 - erfc(a)/2) = erfc(a)/2,
// the tail of N(0, 1/2). The Brownian step scale sqrt(4 D dt) (setup1 and
// diffusion) relies on it: step * X has variance 2 D dt per coordinate, the
// Einstein relation <dx^2> = 2 D dt.
double sample(double u);

// How a batch of deviates gets its logarithms and exponentials: from the
// C library, one call per lane, or evaluated in the vector lanes as the
// library's builds for processors with FMA evaluate them (the same bits
// where the library in use is such a build; log_exp_lanes_supported, and
// the check at the start of a run, say whether it is).
enum class LogExp { library, lanes };

// out[i] = sample(u[i]) for i < n, evaluated together: each stage for all n
// deviates before the next, four lanes at a time where the processor has
// AVX2, so that the independent library calls and divisions overlap.
// Bit-identical to calling sample for each u. With LogExp::lanes (only
// where log_exp_lanes_supported) log and exp are evaluated in the lanes too.
void sample_batch(const double* u, double* out, int n, LogExp how = LogExp::library);

// The same, one deviate after another; the path taken without AVX2.
void sample_batch_scalar(const double* u, double* out, int n);

// Whether sample_batch uses the four-lane evaluation on this processor.
bool sample_batch_has_avx2();

// Whether the processor can evaluate log and exp in the lanes (AVX2 and
// FMA). Whether they then give the library's bits is for the library to
// say: check_log_exp_lanes (run_records/math_library.hpp).
bool log_exp_lanes_supported();

// Whether sample_batch's lanes are the eight of AVX-512 (where the processor
// has AVX-512 F and DQ) rather than the four of AVX2.
bool log_exp_lanes_avx512();

namespace gaussian_detail {
// The four-lane evaluation; only to be called where AVX2 is present.
void sample_batch_avx2(const double* u, double* out, int n);
// The same with log and exp evaluated in the lanes as the C library's
// builds for processors with FMA evaluate them; only where AVX2 and FMA
// are present. log_lanes and exp_lanes: those alone.
void sample_batch_fma(const double* u, double* out, int n);
void log_lanes(const double* x, double* out, int n);
void exp_lanes(const double* x, double* out, int n);
// The same in eight lanes; only where AVX-512 (F and DQ) is present.
void sample_batch_avx512(const double* u, double* out, int n);
void log_lanes_avx512(const double* x, double* out, int n);
void exp_lanes_avx512(const double* x, double* out, int n);
}  // namespace gaussian_detail

}  // namespace radsim
