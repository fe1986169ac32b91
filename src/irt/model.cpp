/*
 * Joins the independent-reaction-time trials to the many-particle model's outputs. That model
 * builds the chemistry's tables, the pair laws are derived from them once, and trials are created
 * on the derived tables.
 */
#include "irt/model.hpp"

#include <stdexcept>

#include "many_particle/tables.hpp"

namespace radsim {

// Members are initialised in declaration order: the laws are formed from outputs_'s tables and
// keep a pointer to them, so outputs_ has to stay declared first.
IrtModel::IrtModel(const RunConfig& cfg, IrtOptions options)
    : outputs_(cfg), options_(options), tables_(irt::make_tables(outputs_.tables(), options.cutoff_probability)) {}

std::unique_ptr<Trial> IrtModel::new_trial() const {
  return std::make_unique<irt::IrtTrial>(tables_, options_.spread);
}

nlohmann::ordered_json IrtModel::summary_parameters(const RunConfig& cfg) const {
  const chem::Chemistry& c = outputs_.tables().chem;
  nlohmann::ordered_json p;
  p["trial_model"] = kIrtModel;
  p["method"] = "irt";
  p["ntrial"] = outputs_.ntrial();
  p["seed"] = cfg.model.run.seed;
  std::vector<std::string> names;
  for (const chem::Species& s : c.species) names.push_back(s.name);
  p["species"] = names;
  p["reactions"] = mp::reaction_names(c);
  p["first_time_s"] = c.stepping.first_time;
  p["end_time_s"] = c.end_time;
  p["cutoff_probability"] = tables_.cutoff_probability;
  p["onsager_length_m"] = tables_.onsager;
  return p;
}

std::unique_ptr<TrialModel> irt_model(const RunConfig& cfg) { return std::make_unique<IrtModel>(cfg); }

}  // namespace radsim
