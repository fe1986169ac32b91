#include "model/three_particle_chemistry.hpp"

#include "model/chemistry_csv.hpp"
#include "model/variants.hpp"
#include "records/numerics.hpp"

namespace radsim {

std::string chemistry_of_three_particle(const Model& m, Model& out) {
  chem::Chemistry c;
  constexpr int32_t kElectron = 0, kOh = 1, kH3o = 2;
  const char* names[] = {"electron", "oh", "h3o"};
  for (int32_t s = 0; s < 3; ++s) {
    const Model::Species& from = m.species[static_cast<std::size_t>(s + 1)];
    c.species.push_back({names[s], from.diffusion_m2_per_s, from.charge});
  }
  for (const int32_t partner : {kOh, kH3o}) {
    const Model::Pair& p = m.reactions[static_cast<std::size_t>(partner + 1)];
    chem::PairReaction r;
    r.reactants = {kElectron, partner};
    r.radius = metres_of_nm(p.radius_nm);
    r.probability = p.probability;
    r.release_margin = metres_of_nm(p.release_margin_nm);
    r.kind = chem::RateKind::contact;
    c.reactions.push_back(r);
  }
  chem::Target t;
  t.name = "target";
  t.shape.radius = metres_of_nm(m.target.radius_nm);
  t.shape.half_length = metres_of_nm(m.target.half_length_nm);
  // The electron and OH are slowed inside the target, H3O+ never.
  t.slowing = {m.target.slowing, m.target.slowing, 1.0};
  t.rate = {m.target.rate_electron_per_s, m.target.rate_oh_per_s, 0.0};
  t.products.assign(3, {});
  c.targets.push_back(t);
  if (m.scavenging.on) {
    chem::FirstOrder f;
    f.species = kOh;
    f.rate = m.scavenging.rate_per_s;
    f.region = chem::Region::outside_targets;
    c.first_order.push_back(f);
  }
  chem::StartEntry e;
  e.placement = chem::Placement::ion_pair;
  e.ion_pair_species = {kElectron, kOh, kH3o};
  e.centre = {metres_of_nm(m.start.site_offset_nm), 0.0, 0.0};
  e.distance_mode = m.start.distance_mode >= 2 && m.start.distance_mode <= 4 ? m.start.distance_mode : 1;
  e.fixed_radius = metres_of_nm(m.start.fixed_radius_nm);
  e.contact_distance = metres_of_nm(m.start.contact_distance_nm);
  if (e.distance_mode == 4) {
    e.table_file = m.start.table_file;
    if (std::string problem = chem::file_digest(e.table_file, e.file_digest); !problem.empty()) {
      return "start.table_file: cannot read the table of distance mode 4 " + problem;
    }
  }
  c.start.push_back(e);
  switch (m.medium.permittivity) {
    case Permittivity::time_dependent: c.medium.permittivity = chem::Permittivity::time_dependent; break;
    case Permittivity::none: c.medium.permittivity = chem::Permittivity::none; break;
    case Permittivity::constant:
      c.medium.permittivity = chem::Permittivity::constant;
      c.medium.relative_permittivity = m.medium.relative_permittivity;
      break;
  }
  c.medium.thermal_energy = m.medium.thermal_energy_J;
  c.stepping.first_time = m.run.first_time_s;
  c.stepping.min_step = m.run.time_step_s;
  c.stepping.max_step = m.run.time_step_s;
  c.stepping.growth = 1.0;
  c.stepping.fixed = true;
  c.end_time = time_of_step(m.run.steps, m.run.time_step_s, m.run.first_time_s);
  for (const double ps : m.output.snapshot_times_ps) c.report_times.push_back(seconds_of_ps(ps));
  c.path_contact = true;

  Model chemistry = Model::for_variant(kFar);
  chemistry.run.trials = m.run.trials;
  chemistry.run.seed = m.run.seed;
  chemistry.run.streams = Streams::per_trial;
  chemistry.chemistry = std::move(c);
  out = std::move(chemistry);
  return {};
}

}  // namespace radsim
