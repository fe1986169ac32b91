// The Gaussian deviates with log and exp in eight vector lanes (AVX-512);
// gaussian_lanes.hpp has the evaluation. Compiled with -mavx512f
// -mavx512dq, called only after a processor check.
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/gaussian_lanes.hpp"

#if !defined(__AVX512F__) || !defined(__AVX512DQ__)
#error "gaussian_avx512.cpp must be compiled with -mavx512f -mavx512dq"
#endif

namespace radsim::gaussian_detail {

void sample_batch_avx512(const double* u, double* out, int n) { sample_lanes<V8>(u, out, n); }
void log_lanes_avx512(const double* x, double* out, int n) { log_or_exp<V8, true>(x, out, n); }
void exp_lanes_avx512(const double* x, double* out, int n) { log_or_exp<V8, false>(x, out, n); }

}  // namespace radsim::gaussian_detail
