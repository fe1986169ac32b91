#include "model/model.hpp"

#include "model/decimal_text.hpp"

namespace radsim {

Model Model::for_variant(const Variant& v) {
  Model m;
  m.base = std::string(v.name);
  m.run = {v.ntrial, 1000000, 100, 1e-13, 1e-12, Streams::single, 1, Stepping::fixed, kDefaultAdaptiveTolerance,
           kDefaultAdaptiveDriftError};
  m.species[1] = {4.9e-9, -1};
  m.species[2] = {2.2e-9, 0};
  m.species[3] = {9.5e-9, 1};
  m.reactions[2] = {0.72, 0.49, 0.3};
  m.reactions[3] = {0.75, 0.038, 0.3};
  m.start = {v.site_offset_nm, 2, 0.97, 0.75, "Sout.dat"};
  m.target = {1.0, 1.7, 100, 10547785.478769273, 14096971.633320443};
  m.scavenging = {v.scavenging, v.scavenging ? v.k_s : 0.0};
  m.medium = {Permittivity::time_dependent, 0.0, 4.14198e-21};
  m.output = {v.distance_files, {5, 30, 50, 100, 300, 500, 1000, 3000, 5000, 10000}, 0.1, 10000};
  return m;
}

double metres_of_nm(double nm) { return shift_decimal(nm, -9); }
double seconds_of_ps(double ps) { return shift_decimal(ps, -12); }

}  // namespace radsim
