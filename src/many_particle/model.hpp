// The many-particle engine behind the trial-model seam: a run whose model
// holds a chemistry (Model::chemistry) runs its trials here, on per-trial
// streams only (docs/MANY_PARTICLE.md).
//
// Observables and summary keys: species_counts (every species' count at
// every report time), reaction_counts (every reaction's number by each
// report time: the pair reactions, then the first-order ones), g_values
// (species_counts per 100 eV of the mean energy of the run's trials, when
// the chemistry gives the energy per trial or its start files that of their
// events), target_hits (per target and species, when there are targets):
// each the mean per trial and its standard error. The report: a line a
// report time, the time in ps and each species' mean count. Result files:
// species_counts.csv, reaction_counts.csv, and g_values.csv and
// target_hits.csv when they apply.
#pragma once

#include <memory>

#include "engines/trial_model.hpp"
#include "many_particle/tables.hpp"
#include "many_particle/trial.hpp"

namespace radsim {

inline constexpr const char* kManyParticleModel = "many-particle";

class ManyParticleModel final : public TrialModel {
 public:
  // std::invalid_argument when cfg holds no chemistry, or one the engine
  // cannot run.
  explicit ManyParticleModel(const RunConfig& cfg, mp::Tuning tuning = {});

  const SpeciesTable& species() const override { return species_; }
  int32_t ntrial() const override { return ntrial_; }
  Observables observables() const override;
  std::unique_ptr<Trial> new_trial() const override;
  std::string trial_log_header() const override { return "trial,end_code,end_step,draws\n"; }
  std::vector<std::string> result_files(const RunConfig& cfg) const override;
  std::string result_file(const std::string& name, const Observables& obs) const override;
  std::string report(const Observables& obs) const override;
  nlohmann::ordered_json summary_parameters(const RunConfig& cfg) const override;

  const mp::Tables& tables() const { return tables_; }

 private:
  mp::Tables tables_;
  mp::Tuning tuning_;
  SpeciesTable species_;
  int32_t ntrial_ = 0;
};

std::unique_ptr<TrialModel> many_particle_model(const RunConfig& cfg);

}  // namespace radsim
