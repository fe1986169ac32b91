// A chemistry built in code, in the units a chemist writes (nm, ps): the
// validation's cases and the engine's tests make their chemistries with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chemistry.hpp"

namespace radsim::validation {

inline constexpr double kNm = 1e-9, kPs = 1e-12;

struct ChemistryBuild {
  chem::Chemistry c;

  // Ends at end_ps, reporting at report_ps (ps, increasing).
  ChemistryBuild(double end_ps, const std::vector<double>& report_ps);

  // Each adds one and returns its index.
  int32_t species(const std::string& name, double diffusion_m2_per_s, int32_t charge = 0);
  int32_t reaction(int32_t a, int32_t b, std::vector<int32_t> products, double radius_nm, double probability = 1.0);
  int32_t first_order(int32_t s, double rate_per_s, std::vector<int32_t> products = {},
                      chem::Region region = chem::Region::everywhere, int32_t target = -1);

  // Start entries.
  void point(int32_t s, std::array<double, 3> nm, int64_t count = 1);
  // count particles, or a Poisson number of this mean, uniform in the ball.
  void sphere(int32_t s, double radius_nm, int64_t count, std::optional<double> mean = std::nullopt,
              std::array<double, 3> centre_nm = {});
  void gaussian(int32_t s, double rms_nm, int64_t count, std::array<double, 3> centre_nm = {});
  // The electron, OH and H3O+ by the three-particle start about centre_nm.
  void ion_pair(std::array<int32_t, 3> species, std::array<double, 3> centre_nm, int32_t distance_mode = 2);
};

}  // namespace radsim::validation
