#include "vesk_chem_main/random/gaussian.hpp"

#include <cmath>

#include "records/numerics.hpp"
#include "vesk_chem_main/random/dierfc_stages.hpp"

namespace radsim {

namespace {
// One lane: a plain double.
struct Scalar {
  static double sqrt(double v) { return std::sqrt(v); }
  static bool gt1(double y) { return y > 1; }
  static double select(bool m, double a, double b) { return m ? a : b; }
};

double dierfc_of(double y) {
  namespace st = dierfc_stages;
  const double z = st::tail<Scalar>(y);
  const double w = st::w_of<Scalar>(std::log(z));
  const double u = st::root_of<Scalar>(w);
  const auto r = st::refine<Scalar>(w, u, std::log(u));
  return st::finish<Scalar>(y, z, r, std::exp(r.exp_arg));
}
}  // namespace

double dierfc(double y) { return dierfc_of(runtime_value(y)); }

double sample(double u) { return dierfc_of(dierfc_stages::argument<Scalar>(runtime_value(u))); }

void sample_batch_scalar(const double* u, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = dierfc_of(dierfc_stages::argument<Scalar>(u[i]));
}

bool sample_batch_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool log_exp_lanes_supported() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

bool log_exp_lanes_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  return has;
}

void sample_batch(const double* u, double* out, int n, LogExp how) {
  if (how == LogExp::lanes) {
    if (log_exp_lanes_avx512()) {
      gaussian_detail::sample_batch_avx512(u, out, n);
    } else {
      gaussian_detail::sample_batch_fma(u, out, n);
    }
  } else if (sample_batch_has_avx2()) {
    gaussian_detail::sample_batch_avx2(u, out, n);
  } else {
    sample_batch_scalar(u, out, n);
  }
}

}  // namespace radsim
