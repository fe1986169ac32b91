// Gaussian deviates by inversion of the complementary error function.
#pragma once

namespace radsim {

// x with erfc(x) = y, for 0 < y < 2 (rational start, one refinement step).
double dierfc(double y);

// A normal deviate of mean 0 and variance 1/2 from one widened uniform u.
double sample(double u);

// out[i] = sample(u[i]) for i < n, evaluated together: each stage for all n
// deviates before the next, four lanes at a time where the processor has
// AVX2, so that the independent library calls and divisions overlap.
// Bit-identical to calling sample for each u.
void sample_batch(const double* u, double* out, int n);

// The same, one deviate after another; the path taken without AVX2.
void sample_batch_scalar(const double* u, double* out, int n);

// Whether sample_batch uses the four-lane evaluation on this processor.
bool sample_batch_has_avx2();

namespace gaussian_detail {
// The C library's natural logarithm and exponential as the four-lane
// evaluation calls them. For a positive finite argument of log and a finite
// result of exp the C library's log and exp return the value of their inner
// functions __log_finite and __exp_finite, which they call after or before
// their error checks (errno for log of x <= 0, overflow and underflow of
// exp); none of those cases arises in the deviates (log of z in (0, 1] and
// of u >= 0.95, exp of x^2 - 0.12 for |x| < 4.4). The inner functions,
// found by their versioned names, spare the checks: the same values, a
// fifth to a third faster. Where the library does not have them, these
// are std::log and std::exp. Tests compare the lanes with the scalar
// evaluation, which calls std::log and std::exp, bit for bit.
struct LibraryEntries {
  double (*log)(double);
  double (*exp)(double);
};
const LibraryEntries& library_entries();

// The four-lane evaluation; only to be called where AVX2 is present.
void sample_batch_avx2(const double* u, double* out, int n);
}  // namespace gaussian_detail

}  // namespace radsim
