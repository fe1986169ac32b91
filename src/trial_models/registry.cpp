#include "trial_models/registry.hpp"

#include <stdexcept>

#include "irt/model.hpp"
#include "many_particle/model.hpp"
#include "test_engine/free_decay.hpp"
#include "three_particle/three_particle_model.hpp"

namespace radsim {

namespace {

struct Entry {
  const char* name;
  std::unique_ptr<TrialModel> (*make)(const RunConfig&);
  Observables (*observables)(const RunConfig&);
  bool single_stream;  // whether its trials can also run on the single stream
};

std::unique_ptr<TrialModel> three_particle(const RunConfig& cfg) { return std::make_unique<ThreeParticleModel>(cfg); }
Observables three_particle_observables(const RunConfig& cfg) { return observables_of(cfg.model); }
Observables free_decay_observables(const RunConfig& cfg) { return free_decay_model(cfg)->observables(); }
Observables many_particle_observables(const RunConfig& cfg) { return many_particle_model(cfg)->observables(); }
// The same observables as the many-particle model's, without the pair laws.
Observables irt_observables(const RunConfig& cfg) { return many_particle_observables(cfg); }

// A new model adds its entry here.
constexpr Entry kModels[] = {
    {"", three_particle, three_particle_observables, true},
    {"three-particle", three_particle, three_particle_observables, true},
    {kFreeDecayModel, free_decay_model, free_decay_observables, false},
    {kManyParticleModel, many_particle_model, many_particle_observables, false},
    {kIrtModel, irt_model, irt_observables, false},
};

// The trial model of a chemistry's method.
const char* method_model(const chem::Chemistry& c) {
  return c.method == chem::Method::irt ? kIrtModel : kManyParticleModel;
}

// The model that runs cfg: its trial model by name, or, when none is named,
// for a chemistry the model of its method (the many-particle model step by
// step, independent reaction times for irt) and the three-particle model
// otherwise.
std::string model_name(const RunConfig& cfg) {
  if (cfg.trial_model.empty() && cfg.model.chemistry) return method_model(*cfg.model.chemistry);
  return cfg.trial_model;
}

const Entry* entry_of(const std::string& name) {
  for (const Entry& e : kModels) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

}  // namespace

std::string trial_model_problem(const RunConfig& cfg) {
  const std::string name = model_name(cfg);
  const Entry* e = entry_of(name);
  if (e == nullptr) {
    return "trial model \"" + name + "\" is none of three-particle, " + kFreeDecayModel + ", " + kManyParticleModel +
           ", " + kIrtModel;
  }
  const bool many = name == kManyParticleModel, irt = name == kIrtModel;
  if (many && !cfg.model.chemistry) return "the many-particle trial model runs a chemistry: the run has no [chemistry]";
  if (irt && !cfg.model.chemistry) return "the irt trial model runs a chemistry: the run has no [chemistry]";
  if (!many && !irt && cfg.model.chemistry) return "a chemistry runs on the many-particle trial model, not on " + name;
  if ((many || irt) && name != method_model(*cfg.model.chemistry)) {
    const bool step = cfg.model.chemistry->method == chem::Method::step;
    return std::string("run.method = \"") + (step ? "step" : "irt") + "\" runs on the " +
           method_model(*cfg.model.chemistry) + " trial model, not on " + name;
  }
  if (!e->single_stream && cfg.model.run.streams == Streams::single) {
    if (many || irt) return "a chemistry runs only on per-trial streams: run.streams = \"single\" is refused";
    return "the " + name + " trial model runs only on per-trial streams: use --streams per-trial";
  }
  if (many || irt) {
    // What the engine or the method cannot run of a chemistry it says as
    // its tables are formed, before any trial.
    try {
      if (irt) {
        const mp::Tables t = mp::make_tables(*cfg.model.chemistry);
        if (std::string why = irt::refusal(t); !why.empty()) return why;
      }
      e->make(cfg);
    } catch (const std::invalid_argument& problem) {
      return problem.what();
    }
  }
  return {};
}

Observables run_observables(const RunConfig& cfg) {
  if (const std::string e = trial_model_problem(cfg); !e.empty()) throw std::invalid_argument(e);
  return entry_of(model_name(cfg))->observables(cfg);
}

std::unique_ptr<TrialModel> make_trial_model(const RunConfig& cfg) {
  if (const std::string e = trial_model_problem(cfg); !e.empty()) throw std::invalid_argument(e);
  return entry_of(model_name(cfg))->make(cfg);
}

}  // namespace radsim
