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
// The four-lane evaluation; only to be called where AVX2 is present.
void sample_batch_avx2(const double* u, double* out, int n);
}  // namespace gaussian_detail

}  // namespace radsim
