// The shipped chemistry of water as the engine runs it: every trial's
// record, at every report time, holds exactly the hydrogen, oxygen and
// charge it started with, once the water its reactions made and the
// solutes they took from the solution are counted; its G-values are the
// ratio of the integer sums of counts and energies, the same bits on any
// split of the trials; the keys of its solution and pre-chemical stage are
// reached by --set, and a scavenging series is one key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "engines/per_trial.hpp"
#include "engines/run_config.hpp"
#include "many_particle/g_values.hpp"
#include "many_particle/model.hpp"
#include "model/chemistry_file.hpp"
#include "model/model_checks.hpp"
#include "model/run_file.hpp"
#include "model/shipped_chemistry.hpp"
#include "prechemistry/water_species.hpp"
#include "support.hpp"

namespace radsim {
namespace {

using prechem::Composition;

Model shipped_water() {
  Model m;
  EXPECT_EQ(read_shipped_chemistry("water", m), "");
  EXPECT_EQ(check_model(m), "");
  return m;
}

Composition composition_of(const std::string& name) {
  for (int i = 0; i < prechem::kSpecies; ++i) {
    if (prechem::kSpeciesNames[static_cast<std::size_t>(i)] == name) return prechem::composition(static_cast<prechem::Species>(i));
  }
  ADD_FAILURE() << "no water species " << name;
  return {};
}

Composition of_list(const chem::Chemistry& c, const std::vector<int32_t>& species) {
  Composition out;
  for (int32_t s : species) out += composition_of(c.species[static_cast<std::size_t>(s)].name);
  return out;
}

// Each reaction counter (pair reactions, then first-order ones) as what it
// takes (reactants and solute) less what it makes: a whole number of water
// molecules made when it balances so (H = 2 O, no charge), else none.
struct Stoichiometry {
  Composition solute;     // what it takes from the solution
  int32_t water = 0;      // water molecules it makes
  bool balances = false;  // its difference is water
};

std::vector<Stoichiometry> stoichiometry(const chem::Chemistry& c) {
  std::vector<Stoichiometry> out;
  const auto add = [&](const Composition& in, const Composition& made, const Composition& solute) {
    const Composition d{in.hydrogen - made.hydrogen, in.oxygen - made.oxygen, in.charge - made.charge};
    out.push_back({solute, d.oxygen, d.hydrogen == 2 * d.oxygen && d.charge == 0});
  };
  for (const chem::PairReaction& r : c.reactions) add(of_list(c, {r.reactants[0], r.reactants[1]}), of_list(c, r.products), {});
  for (const chem::FirstOrder& f : c.first_order) {
    const std::string solute_name = f.solute >= 0 ? c.solutes[static_cast<std::size_t>(f.solute)].name : "";
    if (!solute_name.empty() && c.species_index(solute_name) < 0) {
      out.push_back({});  // a scavenger: its products stay in the solution, not followed
      continue;
    }
    const Composition solute = solute_name.empty() ? Composition{} : composition_of(solute_name);
    add(of_list(c, {f.species}) + solute, of_list(c, f.products), solute);
  }
  return out;
}

TEST(WaterRun, EveryTrialBalancesHydrogenOxygenAndChargeAtEveryReportTime) {
  Model water = shipped_water();
  const chem::Chemistry& c = *water.chemistry;
  RunConfig cfg;
  cfg.model = water;
  cfg.model.run.trials = 400;
  const ManyParticleModel model(cfg);
  const mp::Tables& t = model.tables();
  ASSERT_TRUE(t.start_energy);
  const std::vector<Stoichiometry> st = stoichiometry(c);
  // The scavengers' reactions leave their products in the solution (no
  // water balance); at their default 0 M they never react.
  int32_t balancing = 0;
  for (const Stoichiometry& s : st) balancing += s.balances ? 1 : 0;
  EXPECT_EQ(balancing, t.npair + 5);  // every pair reaction and the solution's five at pH 7
  Observables obs = model.observables();
  int64_t trials = 0, reactions_seen = 0, solute_taken = 0, empty = 0;
  run_trials_per_trial(model, obs, 7, 1, cfg.model.run.trials, 2, [&](int32_t, const TrialRecord& r, uint64_t) {
    ++trials;
    Composition start;
    for (int32_t k = 0; k < t.ntimes; ++k) {
      Composition now, water_made, solute;
      for (int32_t s = 0; s < t.nspecies; ++s) {
        const int64_t n = r.tallies[t.count_at(k, s)];
        ASSERT_GE(n, 0);
        now += static_cast<int32_t>(n) * composition_of(c.species[static_cast<std::size_t>(s)].name);
      }
      for (int32_t q = 0; q < t.npair + t.nfirst; ++q) {
        const int64_t n = r.tallies[t.reactions_at(k, q)];
        if (k == 0) ASSERT_EQ(n, 0) << "a reaction before the start";
        if (n == 0) continue;
        ASSERT_TRUE(st[static_cast<std::size_t>(q)].balances) << "counter " << q << " reacted at 0 M";
        water_made += static_cast<int32_t>(n) * Composition{2 * st[static_cast<std::size_t>(q)].water,
                                                            st[static_cast<std::size_t>(q)].water, 0};
        solute += static_cast<int32_t>(n) * st[static_cast<std::size_t>(q)].solute;
        if (k == t.ntimes - 1) {
          reactions_seen += n;
          if (st[static_cast<std::size_t>(q)].solute.oxygen != 0) solute_taken += n;
        }
      }
      if (k == 0) {
        // The pre-chemical stage's species are water split: H = 2 O, neutral.
        start = now;
        EXPECT_EQ(start.hydrogen, 2 * start.oxygen) << "trial " << trials;
        EXPECT_EQ(start.charge, 0) << "trial " << trials;
        if (start.oxygen == 0) ++empty;  // every event relaxed
      }
      // What the trial holds now, the water its reactions made, less what
      // they took from the solution: what it started with.
      EXPECT_EQ(now.hydrogen + water_made.hydrogen - solute.hydrogen, start.hydrogen) << "trial " << trials << ", time " << k;
      EXPECT_EQ(now.oxygen + water_made.oxygen - solute.oxygen, start.oxygen) << "trial " << trials << ", time " << k;
      EXPECT_EQ(now.charge - solute.charge, start.charge) << "trial " << trials << ", time " << k;
    }
    // The energy of its spur, in meV, within the spur law's bounds.
    const int64_t e = r.tallies[t.energy_at()];
    EXPECT_GE(e, 21400);
    EXPECT_LE(e, 100000);
  });
  EXPECT_EQ(trials, 400);
  EXPECT_LT(empty, 40);
  EXPECT_GT(reactions_seen, 400);  // the spurs react
  EXPECT_GT(solute_taken, 0);      // and so does the solution at pH 7
}

TEST(WaterRun, GValuesAreTheRatioOfExactSumsOnAnySplit) {
  Model water = shipped_water();
  RunConfig cfg;
  cfg.model = water;
  cfg.model.run.trials = 120;
  const ManyParticleModel model(cfg);
  const mp::Tables& t = model.tables();
  std::vector<TrialRecord> records;
  Observables whole = model.observables();
  run_trials_per_trial(model, whole, 3, 1, 120, 2, [&](int32_t, const TrialRecord& r, uint64_t) { records.push_back(r); });
  whole.finish(120);
  const auto& g = whole.get<mp::EnergyGValues>("g_values");
  // By hand from the records: sum of counts over sum of energies, and the
  // ratio estimator's standard error.
  const std::size_t k = t.ntimes - 1, s = 0;  // e_aq at 1 us
  double sc = 0, se = 0;
  for (const TrialRecord& r : records) {
    sc += static_cast<double>(r.tallies[t.count_at(static_cast<int32_t>(k), 0)]);
    se += static_cast<double>(r.tallies[t.energy_at()]);
  }
  EXPECT_EQ(g.mean(s, k), 1e5 * (sc / se));
  const double ratio = sc / se, n = static_cast<double>(records.size());
  double resid = 0;
  for (const TrialRecord& r : records) {
    const double d = static_cast<double>(r.tallies[t.count_at(static_cast<int32_t>(k), 0)]) -
                     ratio * static_cast<double>(r.tallies[t.energy_at()]);
    resid += d * d;
  }
  EXPECT_NEAR(g.standard_error(s, k), 1e5 * std::sqrt(n * resid / (n - 1)) / se, 1e-9 * g.standard_error(s, k));
  // Two parts saved and added give the whole to the last bit.
  Observables a = model.observables(), b = model.observables(), joined = model.observables();
  for (std::size_t i = 0; i < records.size(); ++i) (i < 47 ? a : b).add(records[i], 120);
  nlohmann::json ra, rb;
  a.save(ra);
  b.save(rb);
  ASSERT_EQ(joined.check_saved(ra, 47), "");
  joined.add_saved(ra, 120);
  joined.add_saved(rb, 120);
  joined.finish(120);
  nlohmann::ordered_json sw, sj;
  whole.summarise(sw, 120);
  joined.summarise(sj, 120);
  EXPECT_EQ(sw.dump(), sj.dump());
  EXPECT_TRUE(sw.contains("energy_per_trial_eV"));
}

TEST(WaterRun, SetReachesTheSolutionAndThePrechemistry) {
  Model m = shipped_water();
  const chem::Chemistry& before = *m.chemistry;
  int32_t o2 = -1;
  for (std::size_t i = 0; i < before.first_order.size(); ++i) {
    if (before.first_order[i].solute == before.solute_index("O2") && before.species[static_cast<std::size_t>(before.first_order[i].species)].name == "e_aq") {
      o2 = static_cast<int32_t>(i);
    }
  }
  ASSERT_GE(o2, 0);
  EXPECT_EQ(before.first_order[static_cast<std::size_t>(o2)].rate, 0.0);
  // One concentration sets every rate of its solute: k_s = k [S].
  ASSERT_EQ(set_model_key(m, "chemistry.solutes.O2.concentration_M", KeyValue{KeyValue::Text{"2.5e-4"}}), "");
  EXPECT_EQ(m.chemistry->first_order[static_cast<std::size_t>(o2)].rate, 1.9e10 * 2.5e-4);
  ASSERT_EQ(set_model_key(m, "chemistry.prechemistry.hole_hop_rms_nm", KeyValue{KeyValue::Text{"2"}}), "");
  EXPECT_EQ(m.chemistry->prechemistry.hole_hop_rms, 2e-9);
  ASSERT_EQ(set_model_key(m, "chemistry.prechemistry.initial_yields_per_100eV.H2", KeyValue{KeyValue::Text{"0.2"}}), "");
  // The yields must stay those of water split.
  EXPECT_NE(check_model(m), "");
  ASSERT_EQ(set_model_key(m, "chemistry.prechemistry.initial_yields_per_100eV.OH", KeyValue{KeyValue::Text{"5.8"}}), "");
  EXPECT_EQ(check_model(m), "");
  EXPECT_EQ(m.chemistry->prechemistry.initial_yields[3], 0.2);
  // The run file written back reads to the same chemistry.
  Model back;
  ASSERT_EQ(read_run_file_text(run_file_text(m, "water, changed"), "back.toml", back), "");
  EXPECT_TRUE(*back.chemistry == *m.chemistry);
  EXPECT_EQ(first_model_difference(m, back, "a", "b"), "");
}

// radsim run water runs the file the build put beside the program, as
// radsim run far runs its variant; radsim model show water prints it as
// shipped; the report and summary give G(t) of every species from 1 ps.
TEST(WaterRun, TheCommandsRunTheShippedFile) {
  const std::filesystem::path dir = test::fresh_dir("water_commands");
  const test::Completed show = test::run_cli({"model", "show", "water"}, dir);
  ASSERT_EQ(show.status, 0) << show.err;
  const std::string beside = (std::filesystem::path(RADSIM_CLI).parent_path() / "chemistry" / "water.toml").string();
  EXPECT_EQ(show.out.rfind("# radsim's shipped chemistry water (" + beside + ")", 0), 0u) << show.out.substr(0, 200);
  EXPECT_NE(show.out.find(test::read_file(std::filesystem::path(RADSIM_SOURCE_DIR) / "chemistry" / "water.toml")),
            std::string::npos);
  const test::Completed run = test::run_cli({"run", "water", "--trials", "40", "--threads", "2", "--summary", "s.json",
                                             "--no-progress"},
                                            dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json s = nlohmann::json::parse(test::read_file(dir / "s.json"));
  const nlohmann::json& g = s.at("g_values");
  EXPECT_EQ(g.at("times_ps").front(), 1);
  EXPECT_EQ(g.at("times_ps").back(), 1000000);
  for (const char* species : {"e_aq", "OH", "H", "H2", "H2O2", "H3O_plus", "OH_minus"}) {
    EXPECT_EQ(g.at(species).at("mean").size(), g.at("times_ps").size()) << species;
  }
  EXPECT_GT(g.at("e_aq").at("mean").front().get<double>(), 3.0);  // the pre-chemical stage's 4.78 per 100 eV
  EXPECT_GT(s.at("energy_per_trial_eV").at("mean").get<double>(), 21.4);
  // A line a report time: the time and each species' G.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<std::ptrdiff_t>(g.at("times_ps").size()));
  const test::Completed both = test::run_cli({"run", "water", "--model", "x.toml"}, dir);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("water is a shipped chemistry"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace radsim
