/*
 * Connects a run's chemistry to the trial-model interface. The constructor builds the tables, and
 * the other methods read them to choose the observables, start trials and write the files, the
 * report and the summary. The g_values observable has one of two types, depending on whether the
 * trials carry energies of their own. observables(), result_file() and report() make that choice
 * by the same test on start_energy, and have to keep agreeing, because an observable is fetched by
 * both its name and its type.
 */
#include "many_particle/model.hpp"

#include <cmath>
#include <stdexcept>

#include "many_particle/g_values.hpp"
#include "many_particle/observables.hpp"
#include "model/chemistry_json.hpp"
#include "records/result_field.hpp"

namespace radsim {

namespace {

// Called in the constructor's initialiser list, so a run without a chemistry throws before any
// table is built. The reference is to the chemistry held by cfg.
const chem::Chemistry& chemistry_of(const RunConfig& cfg) {
  if (!cfg.model.chemistry) throw std::invalid_argument("the many-particle trial model runs a chemistry: the run has none");
  return *cfg.model.chemistry;
}

std::vector<double> times_ps(const chem::Chemistry& c) {
  std::vector<double> t;
  for (double s : c.report_times) t.push_back(ps_of_seconds(s));
  return t;
}

// Keeps the order of the chemistry's species, so that row or column s of an observable is species
// s; the target_hits file relies on this.
std::vector<std::string> species_names(const chem::Chemistry& c) {
  std::vector<std::string> n;
  for (const chem::Species& s : c.species) n.push_back(s.name);
  return n;
}

// A CSV of a by-time observable: time_ps, then each row's mean and
// standard error.
template <class O>
std::string by_time_csv(const O& o) {
  // Serves both TallyMoments and EnergyGValues, which share the accessors used here. The columns
  // of the header follow the same row order as the values below.
  std::string out = "time_ps";
  for (const std::string& r : o.row_names()) out += "," + r + "_mean," + r + "_standard_error";
  out += '\n';
  char buf[64];
  // 17 significant digits are enough to read the same double back. Such a number takes at most 24
  // characters, so the buffer holds it; an undefined error is printed as a nan.
  const auto number = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  for (std::size_t k = 0; k < o.columns(); ++k) {
    out += number(o.times_ps()[k]);
    for (std::size_t r = 0; r < o.rows(); ++r) {
      out += "," + number(o.mean(r, k)) + "," + number(o.standard_error(r, k));
    }
    out += '\n';
  }
  return out;
}

}  // namespace

ManyParticleModel::ManyParticleModel(const RunConfig& cfg, mp::Tuning tuning)
    : tables_(mp::make_tables(chemistry_of(cfg))), tuning_(tuning), ntrial_(cfg.model.run.trials) {
  const chem::Chemistry& c = tables_.chem;
  for (std::size_t i = 0; i < c.species.size(); ++i) {
    // Species ids count from 1 while the chemistry's list counts from 0: the first species gets id
    // 1.
    species_.push_back(Species{static_cast<int32_t>(i + 1), c.species[i].name, static_cast<double>(c.species[i].charge),
                               c.species[i].diffusion});
  }
}

Observables ManyParticleModel::observables() const {
  const mp::Tables& t = tables_;
  const chem::Chemistry& c = t.chem;
  Observables obs;
  std::vector<std::string> times;
  // The by-time summary and CSV print the numbers of times_ps, not these labels; there the labels
  // serve to set the number of columns.
  for (double ps : times_ps(c)) times.push_back(std::to_string(ps));
  obs.add_observable(std::make_unique<mp::TallyMoments>("species_counts", mp::TallyForm::by_time, t.count_at(0, 0),
                                                        species_names(c), times, times_ps(c), 1.0));
  obs.add_observable(std::make_unique<mp::TallyMoments>("reaction_counts", mp::TallyForm::by_time,
                                                        t.reactions_at(0, 0), mp::reaction_names(c), times,
                                                        times_ps(c), 1.0));
  // A trial's own energy takes precedence over a fixed energy per trial when the chemistry has
  // both. Either way g_values starts at the same tallies as species_counts, so no separate
  // counting is needed.
  if (t.start_energy) {
    // Each trial's own energy (a spur's, a track's): the ratio of the sums.
    obs.add_observable(std::make_unique<mp::EnergyGValues>("g_values", t.count_at(0, 0), t.energy_at(),
                                                           species_names(c), times_ps(c)));
  } else if (c.energy_per_trial_eV) {
    // With one fixed energy the yield is a scaled mean count: at 500 eV per trial the scale is
    // 0.2, and a mean of 10 molecules becomes 2 per 100 eV. The standard error scales alike.
    obs.add_observable(std::make_unique<mp::TallyMoments>("g_values", mp::TallyForm::by_time, t.count_at(0, 0),
                                                          species_names(c), times, times_ps(c),
                                                          100.0 / *c.energy_per_trial_eV));
  }
  if (t.ntargets > 0) {
    std::vector<std::string> targets;
    for (const chem::Target& g : c.targets) targets.push_back(g.name);
    // Here the rows are targets and the columns species, with no times.
    obs.add_observable(std::make_unique<mp::TallyMoments>("target_hits", mp::TallyForm::by_target, t.hits_at(0, 0),
                                                          targets, species_names(c), std::vector<double>{}, 1.0));
  }
  return obs;
}

std::unique_ptr<Trial> ManyParticleModel::new_trial() const {
  return std::make_unique<mp::ManyParticleTrial>(tables_, tuning_);
}

// The conditions match those in observables(), since result_file() looks up the observable behind
// each name; a change to one needs the same change to the other.
std::vector<std::string> ManyParticleModel::result_files(const RunConfig&) const {
  std::vector<std::string> f = {"species_counts.csv", "reaction_counts.csv"};
  if (tables_.chem.energy_per_trial_eV || tables_.start_energy) f.push_back("g_values.csv");
  if (tables_.ntargets > 0) f.push_back("target_hits.csv");
  return f;
}

std::string ManyParticleModel::result_file(const std::string& name, const Observables& obs) const {
  if (name == "species_counts.csv") return by_time_csv(obs.get<mp::TallyMoments>("species_counts"));
  if (name == "reaction_counts.csv") return by_time_csv(obs.get<mp::TallyMoments>("reaction_counts"));
  if (name == "g_values.csv") {
    // The type has to be the one that observables() registered under this name.
    if (tables_.start_energy) return by_time_csv(obs.get<mp::EnergyGValues>("g_values"));
    return by_time_csv(obs.get<mp::TallyMoments>("g_values"));
  }
  if (name == "target_hits.csv") {
    const auto& h = obs.get<mp::TallyMoments>("target_hits");
    std::string out = "target,species,mean,standard_error\n";
    char buf[96];
    for (std::size_t g = 0; g < h.rows(); ++g) {
      for (std::size_t s = 0; s < h.columns(); ++s) {
        // The buffer holds just the two numbers and their separators, at most 51 characters; the
        // names are joined outside it, so their length does not matter.
        std::snprintf(buf, sizeof buf, ",%.17g,%.17g\n", h.mean(g, s), h.standard_error(g, s));
        out += h.row_names()[g] + "," + tables_.chem.species[s].name + buf;
      }
    }
    return out;
  }
  // An unknown name gives empty text, not an exception.
  return {};
}

// Trials with their own energies are reported as yields per 100 eV. All others are reported as
// mean counts, even when a fixed energy per trial also provides g_values.
std::string ManyParticleModel::report(const Observables& obs) const {
  std::string out;
  if (tables_.start_energy) {
    // Each trial deposits its own energy: the yields per 100 eV.
    const auto& g = obs.get<mp::EnergyGValues>("g_values");
    for (std::size_t k = 0; k < g.columns(); ++k) {
      append_field(out, g.times_ps()[k]);
      for (std::size_t s = 0; s < g.rows(); ++s) append_field(out, g.mean(s, k));
      out += '\n';
    }
    return out;
  }
  const auto& counts = obs.get<mp::TallyMoments>("species_counts");
  for (std::size_t k = 0; k < counts.columns(); ++k) {
    append_field(out, counts.times_ps()[k]);
    for (std::size_t s = 0; s < counts.rows(); ++s) append_field(out, counts.mean(s, k));
    out += '\n';
  }
  return out;
}

// The keys appear in the order they are set here, as ordered_json keeps insertion order. Times are
// in seconds, unlike the picoseconds of the observables. The seed comes from the cfg passed in,
// the number of trials from the one given at construction.
nlohmann::ordered_json ManyParticleModel::summary_parameters(const RunConfig& cfg) const {
  const chem::Chemistry& c = tables_.chem;
  nlohmann::ordered_json p;
  p["trial_model"] = kManyParticleModel;
  p["ntrial"] = ntrial_;
  p["seed"] = cfg.model.run.seed;
  p["species"] = species_names(c);
  p["reactions"] = mp::reaction_names(c);
  p["first_time_s"] = c.stepping.first_time;
  p["end_time_s"] = c.end_time;
  p["stepping"] = c.stepping.fixed ? "fixed" : "growing";
  p["min_step_s"] = c.stepping.min_step;
  p["max_step_s"] = c.stepping.max_step;
  p["growth"] = c.stepping.growth;
  p["contact_probability"] = c.stepping.contact_probability;
  // Only when set: a summary without the bound reads as before.
  if (c.stepping.coulomb_energy_kT != 0.0) p["coulomb_energy_kT"] = c.stepping.coulomb_energy_kT;
  return p;
}

// Uses the default tuning.
std::unique_ptr<TrialModel> many_particle_model(const RunConfig& cfg) { return std::make_unique<ManyParticleModel>(cfg); }

}  // namespace radsim
