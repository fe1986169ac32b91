// Independent reaction times behind the trial-model seam: a chemistry whose
// method is irt (chem::Chemistry::method) runs its trials here, on
// per-trial streams only (docs/IRT.md).
//
// The observables, result files, report and summary keys are the
// many-particle model's (many_particle/model.hpp), formed by it from the
// same chemistry: species_counts, reaction_counts, g_values, target_hits,
// each the mean per trial and its standard error, in the same tallies'
// layout. Only the summary's parameters are this method's.
#pragma once

#include <memory>

#include "engines/trial_model.hpp"
#include "irt/tables.hpp"
#include "irt/trial.hpp"
#include "many_particle/model.hpp"

namespace radsim {

inline constexpr const char* kIrtModel = "irt";

// What changes how the trials are computed (for tests and measurements).
struct IrtOptions {
  double cutoff_probability = irt::kCutoffProbability;  // 0: every pair drawn
  irt::Spread spread = irt::Spread::by_meeting;
};

class IrtModel final : public TrialModel {
 public:
  // std::invalid_argument when cfg holds no chemistry, or one the method
  // cannot run (irt::refusal).
  explicit IrtModel(const RunConfig& cfg, IrtOptions options = {});
  IrtModel(const IrtModel&) = delete;
  IrtModel& operator=(const IrtModel&) = delete;

  const SpeciesTable& species() const override { return outputs_.species(); }
  int32_t ntrial() const override { return outputs_.ntrial(); }
  Observables observables() const override { return outputs_.observables(); }
  std::unique_ptr<Trial> new_trial() const override;
  std::string trial_log_header() const override { return outputs_.trial_log_header(); }
  std::vector<std::string> result_files(const RunConfig& cfg) const override { return outputs_.result_files(cfg); }
  std::string result_file(const std::string& name, const Observables& obs) const override {
    return outputs_.result_file(name, obs);
  }
  std::string report(const Observables& obs) const override { return outputs_.report(obs); }
  nlohmann::ordered_json summary_parameters(const RunConfig& cfg) const override;

  const irt::Tables& tables() const { return tables_; }

 private:
  ManyParticleModel outputs_;  // the chemistry's tables and everything a run writes
  IrtOptions options_;
  irt::Tables tables_;         // refers to outputs_'s tables
};

std::unique_ptr<TrialModel> irt_model(const RunConfig& cfg);

}  // namespace radsim
