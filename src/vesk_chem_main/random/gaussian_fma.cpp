// The Gaussian deviates with log and exp in four vector lanes (AVX2 and
// FMA); gaussian_lanes.hpp has the evaluation. Compiled with -mavx2 -mfma,
// called only after a processor check.
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/gaussian_lanes.hpp"

#if !defined(__AVX2__) || !defined(__FMA__) || defined(__AVX512F__)
#error "gaussian_fma.cpp must be compiled with -mavx2 -mfma, without AVX-512"
#endif

namespace radsim::gaussian_detail {

void sample_batch_fma(const double* u, double* out, int n) { sample_lanes<V4>(u, out, n); }
void log_lanes(const double* x, double* out, int n) { log_or_exp<V4, true>(x, out, n); }
void exp_lanes(const double* x, double* out, int n) { log_or_exp<V4, false>(x, out, n); }

}  // namespace radsim::gaussian_detail
