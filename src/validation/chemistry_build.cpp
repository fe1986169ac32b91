/*
 * Fills a chem::Chemistry one entry at a time, turning lengths given in nanometres and times in
 * picoseconds into metres and seconds as each value is stored. Diffusion coefficients, rates and
 * probabilities pass through unchanged. The index returned for a species is what reactions,
 * first-order channels and start entries refer to, so a species has to be added before its index
 * can be used. Indices are stored as given, and everything gathers in the public member c.
 */
#include "validation/chemistry_build.hpp"

#include <algorithm>
#include <utility>

namespace radsim::validation {

ChemistryBuild::ChemistryBuild(double end_ps, const std::vector<double>& report_ps) {
  c.end_time = end_ps * kPs;
  for (const double t : report_ps) c.report_times.push_back(t * kPs);
}

int32_t ChemistryBuild::species(const std::string& name, double diffusion_m2_per_s, int32_t charge) {
  c.species.push_back(chem::Species{name, diffusion_m2_per_s, charge});
  // The index is the position just filled: the first species gets 0, the second 1.
  return static_cast<int32_t>(c.species.size()) - 1;
}

int32_t ChemistryBuild::reaction(int32_t a, int32_t b, std::vector<int32_t> products, double radius_nm,
                                 double probability) {
  chem::PairReaction r;
  // The smaller index goes first, so reaction(3, 1) and reaction(1, 3) both store {1, 3}; equal
  // indices stay as a pair of the same species.
  r.reactants = {std::min(a, b), std::max(a, b)};
  r.products = std::move(products);
  r.radius = radius_nm * kNm;
  r.probability = probability;
  c.reactions.push_back(r);
  return static_cast<int32_t>(c.reactions.size()) - 1;
}

int32_t ChemistryBuild::first_order(int32_t s, double rate_per_s, std::vector<int32_t> products, chem::Region region,
                                    int32_t target) {
  chem::FirstOrder f;
  f.species = s;
  f.rate = rate_per_s;
  f.products = std::move(products);
  f.region = region;
  f.target = target;
  c.first_order.push_back(f);
  return static_cast<int32_t>(c.first_order.size()) - 1;
}

void ChemistryBuild::point(int32_t s, std::array<double, 3> nm, int64_t count) {
  chem::StartEntry e;
  e.placement = chem::Placement::point;
  e.species = s;
  e.count = count;
  e.position = {nm[0] * kNm, nm[1] * kNm, nm[2] * kNm};
  c.start.push_back(e);
}

void ChemistryBuild::sphere(int32_t s, double radius_nm, int64_t count, std::optional<double> mean,
                            std::array<double, 3> centre_nm) {
  chem::StartEntry e;
  e.placement = chem::Placement::sphere;
  e.species = s;
  e.count = count;
  // An empty mean leaves count as the fixed number of particles; ChemistryCounts tests this field
  // to decide whether every trial starts alike.
  e.mean = mean;
  e.radius = radius_nm * kNm;
  e.centre = {centre_nm[0] * kNm, centre_nm[1] * kNm, centre_nm[2] * kNm};
  c.start.push_back(e);
}

void ChemistryBuild::gaussian(int32_t s, double rms_nm, int64_t count, std::array<double, 3> centre_nm) {
  chem::StartEntry e;
  e.placement = chem::Placement::gaussian;
  e.species = s;
  e.count = count;
  e.rms = rms_nm * kNm;
  e.centre = {centre_nm[0] * kNm, centre_nm[1] * kNm, centre_nm[2] * kNm};
  c.start.push_back(e);
}

void ChemistryBuild::ion_pair(std::array<int32_t, 3> species, std::array<double, 3> centre_nm, int32_t distance_mode) {
  chem::StartEntry e;
  e.placement = chem::Placement::ion_pair;
  // No count is set here: ChemistryCounts takes such an entry as one particle of each of the three
  // species, so an index given twice counts twice.
  e.ion_pair_species = species;
  e.centre = {centre_nm[0] * kNm, centre_nm[1] * kNm, centre_nm[2] * kNm};
  e.distance_mode = distance_mode;
  c.start.push_back(e);
}

}  // namespace radsim::validation
