// A chemistry as data: a run file with a [chemistry] table read into the
// record the many-particle engine runs, written back (run file, JSON) to
// the same record, every key reached by --set, the three-particle model
// written as a chemistry, and every kind of bad chemistry refused with exit
// status 2 and a line naming the entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "model/chemistry_file.hpp"
#include "model/chemistry_json.hpp"
#include "model/decimal_text.hpp"
#include "model/model_checks.hpp"
#include "model/model_json.hpp"
#include "model/model_keys.hpp"
#include "model/run_file.hpp"
#include "model/three_particle_chemistry.hpp"
#include "records/numerics.hpp"
#include "support.hpp"

namespace radsim {
namespace {

using test::fresh_dir;
using test::read_file;
using test::run_cli;
using test::write_file;

// Compares doubles by their bit pattern, which is stricter than ==: 0.0 and -0.0 count as
// different. The tests use it where a value in nm or ps must arrive as exactly the double its
// decimal text names in SI units. A product with 1e-9 may round to the neighbouring double, and
// EXPECT_EQ on the bits would show that.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// A chemistry with every kind of entry: species whose order is not the
// alphabet's, reactions of each kind, first-order reactions everywhere and
// in a target, a cylinder given by its keys and two from a file, and
// starts at a point, in a sphere, by a Gaussian, from a file of events and
// as an ion pair.
std::string rich_chemistry(const std::filesystem::path& dir) {
  // The events are interleaved and numbered 7 and 3, so the reader can rely neither on ascending
  // numbers nor on an event's rows standing together. The energy belongs to the event, so its rows
  // repeat it: 62.5 eV twice for event 7, 40 eV twice for event 3. The file must exist before the
  // text naming it is read.
  write_file(dir / "events.csv",
             "# two events of a track\n"
             "event,species,x_nm,y_nm,z_nm,energy_eV\n"
             "7,oh,10.5,0,0,62.5\n"
             "3,electron,9,1,-1,40\n"
             "7,h3o+,10.5,0.25,0,62.5\n"
             "3,h3o+,9,1,-1.5,40\n");
  // One row is one cylinder. The second axis, (0, 1, 1), is not of unit length, and its centre at
  // 3.4 nm is the number ReadsEveryEntryIntoTheRecord looks up in the third target.
  write_file(dir / "dna.csv",
             "x_nm,y_nm,z_nm,axis_x,axis_y,axis_z,radius_nm,half_length_nm\n"
             "0,0,0,0,0,1,1.0,1.7\n"
             "0,0,3.4,0,1,1,1.0,1.7\n");
  // The order of the tables matters, because the tests address entries by position. The species
  // become indices 0 to 6: oh, electron, h3o+, oh-, h2o2, h, base. Targets become 0 for "cell" and
  // 1 and 2 for the rows of dna.csv. Keys count entries from 1 and the record from 0, so
  // chemistry.reactions[1] is c.reactions[0]. A species or entry inserted in the middle shifts the
  // indices expected further down.
  return "[run]\ntrials = 40\nseed = 11\nend_time_s = 1e-6\n"
         "[output]\nreport_times_ps = [1.5, 10, 100, 1000, 1e6]\n"
         "[chemistry]\ncontact = \"path\"\n"
         "[chemistry.medium]\npermittivity = \"time-dependent\"\n"
         "[chemistry.stepping]\nfirst_time_ps = 1\nmin_step_ps = 0.1\nmax_step_ps = 100\ngrowth = 1.05\n"
         "coulomb_energy_kT = 0.2\n"
         "[chemistry.species.oh]\ndiffusion_m2_per_s = 2.2e-9\n"
         "[chemistry.species.electron]\ndiffusion_m2_per_s = 4.9e-9\ncharge = -1\n"
         "[chemistry.species.\"h3o+\"]\ndiffusion_m2_per_s = 9.5e-9\ncharge = 1\n"
         "[chemistry.species.\"oh-\"]\ndiffusion_m2_per_s = 5.3e-9\ncharge = -1\n"
         "[chemistry.species.h2o2]\ndiffusion_m2_per_s = 2.3e-9\n"
         "[chemistry.species.h]\ndiffusion_m2_per_s = 7e-9\n"
         "[chemistry.species.base]\ndiffusion_m2_per_s = 0\n"
         "[[chemistry.reactions]]\nreactants = [\"oh\", \"electron\"]\nproducts = [\"oh-\"]\n"
         "rate_per_M_s = 3e10\nkind = \"diffusion-controlled\"\n"
         "[[chemistry.reactions]]\nreactants = [\"electron\", \"h3o+\"]\nproducts = [\"h\"]\n"
         "rate_per_M_s = 2.3e10\nkind = \"partially-diffusion-controlled\"\nradius_nm = 0.5\nrelease_margin_nm = 0.2\n"
         "[[chemistry.reactions]]\nreactants = [\"oh\", \"oh\"]\nproducts = [\"h2o2\"]\n"
         "rate_per_M_s = 5.5e9\nkind = \"diffusion-controlled\"\n"
         "[[chemistry.reactions]]\nreactants = [\"electron\", \"electron\"]\nproducts = []\n"
         "rate_per_M_s = 5.5e9\nkind = \"partially-diffusion-controlled\"\ndiffusion_rate_per_M_s = 1e10\n"
         "[[chemistry.reactions]]\nreactants = [\"oh\", \"base\"]\nradius_nm = 0.4\nprobability = 0.3\n"
         "[[chemistry.first_order]]\nspecies = \"oh\"\nrate_per_s = 3e8\nregion = \"outside-targets\"\n"
         "[[chemistry.first_order]]\nspecies = \"h\"\nrate_per_s = 1e6\nproducts = []\nregion = \"cell\"\n"
         "[[chemistry.targets]]\nname = \"cell\"\ncentre_nm = [30, 0, 0]\naxis = [1, 1, 0]\nradius_nm = 2\n"
         "half_length_nm = 5\nslowing = { electron = 100, oh = 50 }\nrate_per_s = { oh = 1.4e7 }\n"
         "products = { oh = [] }\n"
         "[[chemistry.targets]]\nname = \"dna\"\nfile = \"" + (dir / "dna.csv").string() + "\"\n"
         "slowing = { electron = 100 }\nrate_per_s = { electron = 1.05e7 }\n"
         "[[chemistry.start]]\nspecies = \"base\"\ncount = 1\nposition_nm = [20, 0, 0]\nregion = \"outside-targets\"\n"
         "[[chemistry.start]]\nspecies = \"oh\"\ncount = 3\nsphere_radius_nm = 2\ncentre_nm = [10, 0, 0]\n"
         "[[chemistry.start]]\nspecies = \"electron\"\nmean = 2.5\ngaussian_rms_nm = 3\ncentre_nm = [12, 1, 0]\n"
         "region = \"outside-targets\"\n"
         "[[chemistry.start]]\nfile = \"" + (dir / "events.csv").string() + "\"\n"
         "[[chemistry.start]]\nion_pair = [\"electron\", \"oh\", \"h3o+\"]\ncentre_nm = [6, 0, 0]\ndistance_mode = 7\n"
         "fixed_radius_nm = 1.2\ncontact_distance_nm = 0.6\n";
}

// Gives the tests a common starting model. It checks with EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns a Model; a failed read is
// therefore reported here, and the model is handed back as it stands.
Model read_rich(const std::filesystem::path& dir) {
  Model m;
  // An empty string means success here, as it does for the checking and setting calls below; any
  // other text is the error message. The text comes from memory, so "rich.toml" is a label and no
  // such file is written.
  EXPECT_EQ(read_run_file_text(rich_chemistry(dir), "rich.toml", m), "");
  return m;
}

TEST(ChemistryFile, ReadsEveryEntryIntoTheRecord) {
  const std::filesystem::path dir = fresh_dir("chemistry_reads");
  const Model m = read_rich(dir);
  // Has to be an ASSERT: the reference taken below dereferences the optional, which is undefined
  // when the optional is empty.
  ASSERT_TRUE(m.chemistry.has_value());
  EXPECT_EQ(check_model(m), "");
  const chem::Chemistry& c = *m.chemistry;
  EXPECT_EQ(m.run.trials, 40);
  EXPECT_EQ(m.run.seed, 11u);
  EXPECT_EQ(m.run.streams, Streams::per_trial);  // a chemistry's default
  // The species in the order of their tables, their names as written.
  const std::vector<std::string> names = {"oh", "electron", "h3o+", "oh-", "h2o2", "h", "base"};
  // Stops the test on a wrong count, since the loop and the checks after it index the vector
  // directly.
  ASSERT_EQ(c.species.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(c.species[i].name, names[i]);
  EXPECT_EQ(c.species[1].charge, -1);
  EXPECT_EQ(c.species[6].diffusion, 0.0);
  // Reactants as indices, the smaller first; lengths shifted in their decimal exponent.
  EXPECT_EQ(c.reactions[0].reactants, (std::array<int32_t, 2>{0, 1}));
  EXPECT_EQ(c.reactions[0].kind, chem::RateKind::diffusion_controlled);
  // A diffusion-controlled pair reacts at each contact, so its whole rate goes into the radius and
  // the probability is 1.
  EXPECT_EQ(c.reactions[0].probability, 1.0);
  // The file gives no radius for this reaction, so it is derived from the rate. With k = 4 pi (D1
  // + D2) R N_A, k = 3e10 per M and s is 4.98e-17 m3/s for a pair, and D1 + D2 = 2.2e-9 + 4.9e-9 =
  // 7.1e-9 m2/s, which gives R of about 0.558 nm. No Coulomb term enters, as oh has no charge.
  EXPECT_GT(c.reactions[0].radius, 0.5e-9);
  // Here the file does give the radius, 0.5 nm, so it must be kept to the bit and the rate has to
  // be carried by the probability instead.
  EXPECT_EQ(bits(c.reactions[1].radius), bits(5e-10));
  EXPECT_EQ(bits(c.reactions[1].release_margin), bits(2e-10));
  // The derived probability lies strictly between the bounds: 0 would mean no reaction at all, and
  // 1 would make the pair diffusion-controlled.
  EXPECT_GT(c.reactions[1].probability, 0.0);
  EXPECT_LT(c.reactions[1].probability, 1.0);
  // A species reacting with itself holds its index twice.
  EXPECT_EQ(c.reactions[2].reactants, (std::array<int32_t, 2>{0, 0}));
  // Rates stay in the unit of the file, per M and s, unlike lengths and times, which become metres
  // and seconds. Plain == is therefore enough here.
  EXPECT_EQ(c.reactions[3].diffusion_rate_per_M_s, 1e10);
  // This entry names neither a kind nor a rate, just a radius and a probability, and that makes it
  // a contact reaction.
  EXPECT_EQ(c.reactions[4].kind, chem::RateKind::contact);
  EXPECT_EQ(bits(c.reactions[4].radius), bits(4e-10));
  EXPECT_EQ(bits(c.reactions[4].release_margin), bits(3e-10));  // the default
  // First-order reactions by region; the second in the target "cell".
  EXPECT_EQ(c.first_order[0].region, chem::Region::outside_targets);
  EXPECT_EQ(c.first_order[1].region, chem::Region::inside_target);
  // The region "cell" is the name of a target, and the record holds it as an index into c.targets.
  // The target's table stands after the reaction in the file, so the name has to be resolved once
  // the targets are known.
  EXPECT_EQ(c.first_order[1].target, 0);
  // Targets: one by its keys (its axis made a unit vector), two from the file.
  ASSERT_EQ(c.targets.size(), 3u);
  EXPECT_EQ(c.targets[0].name, "cell");
  // The axis [1, 1, 0] has length sqrt(2), so its first component becomes 1 / sqrt(2) = 0.7071.
  // The check has a tolerance because the square root and the division may round differently from
  // sqrt(0.5).
  EXPECT_NEAR(c.targets[0].shape.axis[0], std::sqrt(0.5), 1e-15);
  // The table of slowing factors becomes a vector with one number a species, in species order and
  // not in the order written. { electron = 100, oh = 50 } puts 50 at index 0 and 100 at index 1,
  // and the species it does not name get 1, which is no slowing.
  EXPECT_EQ(c.targets[0].slowing, (std::vector<double>{50, 100, 1, 1, 1, 1, 1}));
  EXPECT_EQ(c.targets[0].rate[0], 1.4e7);
  // Targets from a file take the entry's name and the number of their row, counted from 1, so
  // other keys can name one of them, as SetReachesEveryKey does with dna-2.
  EXPECT_EQ(c.targets[1].name, "dna-1");
  EXPECT_EQ(c.targets[2].name, "dna-2");
  EXPECT_EQ(bits(c.targets[2].shape.centre[2]), bits(3.4e-9));
  // The keys written beside file apply to the targets read from it, so the last row carries the
  // electron's rate too.
  EXPECT_EQ(c.targets[2].rate[1], 1.05e7);
  // Start entries.
  ASSERT_EQ(c.start.size(), 5u);
  EXPECT_EQ(c.start[0].placement, chem::Placement::point);
  EXPECT_EQ(c.start[1].placement, chem::Placement::sphere);
  EXPECT_EQ(c.start[1].count, 3);
  EXPECT_EQ(c.start[2].placement, chem::Placement::gaussian);
  EXPECT_EQ(c.start[2].mean, 2.5);
  EXPECT_EQ(c.start[3].placement, chem::Placement::file);
  // The digest of the file's bytes is part of the record. TwoChemistriesAreTwoModels relies on it
  // to tell two files of the same name apart.
  EXPECT_EQ(c.start[3].file_digest.size(), 16u);
  EXPECT_EQ(c.start[4].placement, chem::Placement::ion_pair);
  EXPECT_EQ(c.start[4].distance_mode, 1);  // any mode but 2, 3 and 4 is the fixed radius
  // Unlike reactants, these indices keep the order written, electron, oh, h3o+, because the
  // position in the list decides the part a species plays in the ion pair. Sorting them would
  // change the start.
  EXPECT_EQ(c.start[4].ion_pair_species, (std::array<int32_t, 3>{1, 0, 2}));
  EXPECT_EQ(bits(c.start[4].contact_distance), bits(6e-10));
  EXPECT_EQ(bits(c.report_times[0]), bits(1.5e-12));
  EXPECT_EQ(bits(c.stepping.max_step), bits(1e-10));
  EXPECT_EQ(bits(c.stepping.coulomb_energy_kT), bits(0.2));
}

// Sends one model through each written form and back, comparing whole models, so a key that a
// writer drops or a reader rounds shows up even if no check names it.
TEST(ChemistryFile, WritesBackTheSameChemistry) {
  const std::filesystem::path dir = fresh_dir("chemistry_writes");
  const Model m = read_rich(dir);
  // Its run file, every key with its unit.
  const std::string text = run_file_text(m, "again");
  EXPECT_NE(text.find("# [1/(M s)] rate constant k"), std::string::npos);
  // A TOML bare key may hold letters, digits, underscores and hyphens, so oh- needs no quotes,
  // while the plus sign of h3o+ does.
  EXPECT_NE(text.find("[chemistry.species.oh-]"), std::string::npos);
  EXPECT_NE(text.find("[chemistry.species.\"h3o+\"]"), std::string::npos);  // a name that is no bare key
  EXPECT_EQ(text.find("digest"), std::string::npos);  // a run file names its files; its reader takes their digests
  Model from_text;
  ASSERT_EQ(read_run_file_text(text, "again.toml", from_text), "");
  EXPECT_TRUE(from_text == m);
  // Its JSON, as a summary holds it and as a run record holds it (through
  // a reader whose objects are sorted by key: the species keep their order).
  Model from_json, from_sorted;
  ASSERT_EQ(model_from_json(model_json(m), from_json), "");
  EXPECT_TRUE(from_json == m);
  // nlohmann::json keeps objects sorted by key, so the species tables come back as base, electron,
  // h, h2o2, h3o+, oh, oh-. A reader taking the order of the object would make oh index 5 instead
  // of 0, and the reactions, targets and starts would point at other species.
  ASSERT_EQ(model_from_json(nlohmann::json::parse(model_json(m).dump()), from_sorted), "");
  EXPECT_TRUE(from_sorted == m);
  // An empty string from first_model_difference means no difference, so it has to agree with
  // operator==.
  EXPECT_EQ(first_model_difference(m, from_sorted, "a", "b"), "");
  // The three-particle model's run files are as they were.
  EXPECT_EQ(model_json(Model::for_variant(kFar)).count("chemistry"), 0u);
}

// Works in three passes from one model: keys set to the value they have, keys changed, and
// assignments refused. Each try starts from a fresh copy, so the order of the entries does not
// matter.
TEST(ChemistryFile, SetReachesEveryKey) {
  const std::filesystem::path dir = fresh_dir("chemistry_set");
  const Model m = read_rich(dir);
  // Every key, set to its own value as --set gives it, leaves the model as it was.
  const std::vector<std::string> names = chemistry_key_names(m);
  // Guards the loop below, which would pass without testing anything if the list of names came
  // back empty.
  EXPECT_GT(names.size(), 100u);
  for (const std::string& name : names) {
    const std::optional<nlohmann::ordered_json> v = chemistry_key_json(m, name);
    ASSERT_TRUE(v.has_value()) << name;
    Model same = m;
    // The value goes in as JSON text, with strings quoted and arrays in brackets, so the parser of
    // assignments must accept what dump() gives. The changes below use the looser form with bare
    // words, such as step-end and [h2o2].
    ASSERT_EQ(set_model_assignment(same, name + "=" + v->dump()), "") << name << "=" << v->dump();
    // Setting a rate or a diffusion coefficient may derive radii and probabilities again, and
    // these must come out equal to the ones from the run file.
    EXPECT_TRUE(same == m) << name;
  }
  // Changes, each seen in the record and named as the first difference.
  struct Change {
    std::string assignment;
    // Names the whole key even where the assignment reaches one element of it: centre_nm[3]=1 is
    // reported as a difference in centre_nm.
    std::string key;  // as first_model_difference names it
    // A plain function pointer, which a lambda converts to as long as it captures nothing. The
    // unchanged model is therefore passed as the second argument instead of being captured.
    bool (*holds)(const chem::Chemistry&, const Model&);
  };
  // Numbers in brackets count from 1, for entries and for elements of an array alike: centre_nm[3]
  // is centre[2], and report_times_ps[2]=20 lands at index 1, between 1.5 and 100, so the times
  // still increase. The species name in products = [h2o2] becomes index 4. The last entry's holds
  // is true for any model, as the number of trials lies outside the chemistry; the check of the
  // difference covers it.
  const Change changes[] = {
      {"chemistry.species.oh.diffusion_m2_per_s=2.8e-9", "chemistry.species.oh.diffusion_m2_per_s",
       // oh's reactions given by rate are derived again
       [](const chem::Chemistry& c, const Model& was) {
         // The rate is what stays fixed, so faster diffusion needs a smaller radius: D1 + D2 goes
         // from 7.1e-9 to 7.7e-9 and R from about 0.558 nm to about 0.515 nm. The radius now
         // differs as well, yet the diffusion coefficient must be reported as the first
         // difference.
         return c.species[0].diffusion == 2.8e-9 && c.reactions[0].radius < was.chemistry->reactions[0].radius;
       }},
      {"chemistry.reactions[1].rate_per_M_s=1e10", "chemistry.reactions[1].rate_per_M_s",
       [](const chem::Chemistry& c, const Model&) { return c.reactions[0].rate_per_M_s == 1e10; }},
      {"chemistry.reactions[5].products = [h2o2]", "chemistry.reactions[5].products",
       [](const chem::Chemistry& c, const Model&) { return c.reactions[4].products == std::vector<int32_t>{4}; }},
      {"chemistry.reactions[3].release_margin_nm=0.5", "chemistry.reactions[3].release_margin_nm",
       [](const chem::Chemistry& c, const Model&) { return c.reactions[2].release_margin == 5e-10; }},
      {"chemistry.targets[1].slowing.h3o+=2", "chemistry.targets[1].slowing.h3o+",
       [](const chem::Chemistry& c, const Model&) { return c.targets[0].slowing[2] == 2.0; }},
      {"chemistry.first_order[2].region=dna-2", "chemistry.first_order[2].region",
       [](const chem::Chemistry& c, const Model&) { return c.first_order[1].target == 2; }},
      {"chemistry.start[1].position_nm=[21, 0.5, 0]", "chemistry.start[1].position_nm",
       [](const chem::Chemistry& c, const Model&) { return c.start[0].position[1] == 5e-10; }},
      {"chemistry.start[2].centre_nm[3]=1", "chemistry.start[2].centre_nm",
       [](const chem::Chemistry& c, const Model&) { return c.start[1].centre[2] == 1e-9; }},
      {"output.report_times_ps[2]=20", "output.report_times_ps",
       [](const chem::Chemistry& c, const Model&) { return c.report_times[1] == 2e-11; }},
      {"output.energy_per_trial_eV=100", "output.energy_per_trial_eV",
       [](const chem::Chemistry& c, const Model&) { return c.energy_per_trial_eV == 100.0; }},
      {"run.end_time_s=2e-6", "run.end_time_s", [](const chem::Chemistry& c, const Model&) { return c.end_time == 2e-6; }},
      {"chemistry.medium.permittivity=40", "chemistry.medium.permittivity",
       [](const chem::Chemistry& c, const Model&) { return c.medium.relative_permittivity == 40.0; }},
      {"chemistry.stepping.fixed=true", "chemistry.stepping.fixed",
       [](const chem::Chemistry& c, const Model&) { return c.stepping.fixed; }},
      {"chemistry.stepping.coulomb_energy_kT=0", "chemistry.stepping.coulomb_energy_kT",
       [](const chem::Chemistry& c, const Model&) { return c.stepping.coulomb_energy_kT == 0.0; }},
      {"chemistry.contact=step-end", "chemistry.contact",
       [](const chem::Chemistry& c, const Model&) { return !c.path_contact; }},
      {"run.trials=5", "run.trials", [](const chem::Chemistry&, const Model&) { return true; }},
  };
  for (const Change& ch : changes) {
    Model changed = m;
    ASSERT_EQ(set_model_assignment(changed, ch.assignment), "") << ch.assignment;
    EXPECT_TRUE(ch.holds(*changed.chemistry, m)) << ch.assignment;
    const std::string d = first_model_difference(m, changed, "a", "b");
    // rfind with position 0 asks whether the text starts with the key. Including " differs ("
    // keeps a longer key with the same beginning from passing.
    EXPECT_EQ(d.rfind(ch.key + " differs (", 0), 0u) << ch.assignment << ": " << d;
  }
  // Refusals, each leaving the model as it was.
  const struct {
    // The message needs to be just the beginning of the error, so an entry can leave off the tail,
    // as the one with the nearest known key does before its closing bracket. reactions[9] is past
    // the 5 entries, and reactions[0] is no key at all because the count starts at 1.
    std::string assignment, message;
  } refused[] = {
      {"run.streams=single", "run.streams: a chemistry runs on per-trial streams"},
      {"chemistry.reactions[9].kind=diffusion-controlled", "chemistry.reactions[9]: chemistry.reactions has 5 entries"},
      {"chemistry.species.hoh.charge=1", "chemistry.species.hoh: the chemistry has no species \"hoh\""},
      {"chemistry.reactions[1].rate=1e9", "unknown key \"chemistry.reactions[1].rate\" (nearest known key: "
                                          "chemistry.reactions[].rate_per_M_s"},
      {"chemistry.targets[1].slowing.nope=2", "chemistry.targets[1].slowing: unknown species \"nope\""},
      {"chemistry.reactions[1].rate_per_M_s=-1", "chemistry.reactions[1].rate_per_M_s: -1 is negative"},
      {"target.radius_nm=2", "target.radius_nm: a key of the three-particle model, which a chemistry does not read"},
      {"chemistry.reactions[0].kind=x", "\"chemistry.reactions[0].kind\" is no key"},
      {"chemistry.stepping.coulomb_energy_kT=-0.1", "chemistry.stepping.coulomb_energy_kT: -0.1 is negative"},
  };
  for (const auto& r : refused) {
    Model tried = m;
    const std::string e = set_model_assignment(tried, r.assignment);
    EXPECT_EQ(e.find(r.message), 0u) << r.assignment << ": " << e;
    // An assignment has to be all or nothing. A negative rate, for example, must be refused before
    // anything derived from it is stored.
    EXPECT_TRUE(tried == m) << r.assignment;
  }
  // The keys of a chemistry on the three-particle model: the reason.
  Model far = Model::for_variant(kFar);
  // Searched for anywhere in the message, not just at its start, since the reason follows other
  // text.
  EXPECT_NE(set_model_assignment(far, "run.end_time_s=1e-6").find("a key of a chemistry, and this model is the "
                                                                  "three-particle model"),
            std::string::npos);
  EXPECT_TRUE(far == Model::for_variant(kFar));
}

TEST(ChemistryFile, TwoChemistriesAreTwoModels) {
  const std::filesystem::path dir = fresh_dir("chemistry_identity");
  const Model m = read_rich(dir);
  EXPECT_EQ(first_model_difference(m, Model::for_variant(kFar), "a", "b"),
            "chemistry differs (a chemistry in a, the three-particle model in b)");
  // A start file of other bytes under the same name is another model.
  Model edited = m;
  // Changes the digest and nothing else, so the difference reported can come from no other field.
  // Index 3 in the record is start[4] in the message.
  edited.chemistry->start[3].file_digest = "0123456789abcdef";
  EXPECT_EQ(first_model_difference(m, edited, "a", "b").rfind("chemistry.start[4].digest differs", 0), 0u);
  // The added row is well formed and oh is a known species, so the refusal must come from the
  // changed bytes and not from parsing. The old content is read before write_file is entered, so
  // the file is not emptied first.
  write_file(dir / "events.csv", read_file(dir / "events.csv") + "9,oh,1,1,1,5\n");
  // The model m itself is untouched: check_model has to read the file again and compare it with
  // the digest taken when the chemistry was read.
  EXPECT_NE(check_model(m).find("chemistry.start[4].file: " + (dir / "events.csv").string() +
                                " is not the file the chemistry was read with"),
            std::string::npos)
      << check_model(m);
}

TEST(ChemistryFile, ThreeParticleModelAsAChemistry) {
  // A fourth model with a constant permittivity, another distance mode and a changed probability,
  // so the conversion is shown to take these from the model it is given and not from a named
  // variant.
  Model constant = Model::for_variant(kNear);
  constant.medium.permittivity = Permittivity::constant;
  constant.medium.relative_permittivity = 40;
  constant.start.distance_mode = 1;
  constant.reactions[2].probability = 0.3;
  for (const Model& from : {Model::for_variant(kFar), Model::for_variant(kMid), Model::for_variant(kNear), constant}) {
    // The altered model keeps the base it was copied with, so the last two passes carry the same
    // trace.
    SCOPED_TRACE(from.base);
    Model m;
    ASSERT_EQ(chemistry_of_three_particle(from, m), "");
    ASSERT_TRUE(m.chemistry.has_value());
    EXPECT_EQ(check_model(m), "");
    const chem::Chemistry& c = *m.chemistry;
    ASSERT_EQ(c.species.size(), 3u);
    for (int s = 0; s < 3; ++s) {
      // The three-particle arrays are read from index 1 here and the chemistry's from 0, hence s +
      // 1.
      EXPECT_EQ(bits(c.species[s].diffusion), bits(from.species[s + 1].diffusion_m2_per_s));
      EXPECT_EQ(c.species[s].charge, from.species[s + 1].charge);
    }
    ASSERT_EQ(c.reactions.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      // Pairs 2 and 3 of the three-particle model become reactions 0 and 1, between species 0 and
      // species 1 or 2. The probability changed in the fourth model, reactions[2], therefore
      // arrives in c.reactions[0].
      const Model::Pair& p = from.reactions[k + 2];
      EXPECT_EQ(c.reactions[k].reactants, (std::array<int32_t, 2>{0, k + 1}));
      EXPECT_TRUE(c.reactions[k].products.empty());
      EXPECT_EQ(c.reactions[k].kind, chem::RateKind::contact);
      // Both sides go through a conversion from nm, so the bits must agree; the run file
      // comparison further down needs the same.
      EXPECT_EQ(bits(c.reactions[k].radius), bits(metres_of_nm(p.radius_nm)));
      EXPECT_EQ(bits(c.reactions[k].probability), bits(p.probability));
      EXPECT_EQ(bits(c.reactions[k].release_margin), bits(metres_of_nm(p.release_margin_nm)));
    }
    ASSERT_EQ(c.targets.size(), 1u);
    EXPECT_EQ(bits(c.targets[0].shape.radius), bits(1e-9));
    EXPECT_EQ(bits(c.targets[0].shape.half_length), bits(1.7e-9));
    EXPECT_EQ(c.targets[0].shape.axis, (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(c.targets[0].slowing, (std::vector<double>{100, 100, 1}));
    // Compared exactly: the rates must keep their full digits. Species 2 is neither slowed nor
    // reacts in the target, which a chemistry writes as a factor of 1 and a rate of 0.
    EXPECT_EQ(c.targets[0].rate, (std::vector<double>{10547785.478769273, 14096971.633320443, 0}));
    // Scavenging becomes one first-order reaction of species 1 outside the targets. With
    // scavenging off there must be no entry at all, not one with a rate of 0.
    EXPECT_EQ(c.first_order.size(), from.scavenging.on ? 1u : 0u);
    if (from.scavenging.on) {
      EXPECT_EQ(c.first_order[0].species, 1);
      EXPECT_EQ(c.first_order[0].rate, from.scavenging.rate_per_s);
      EXPECT_EQ(c.first_order[0].region, chem::Region::outside_targets);
    }
    ASSERT_EQ(c.start.size(), 1u);
    EXPECT_EQ(c.start[0].placement, chem::Placement::ion_pair);
    EXPECT_EQ(bits(c.start[0].centre[0]), bits(metres_of_nm(from.start.site_offset_nm)));
    EXPECT_EQ(c.start[0].distance_mode, from.start.distance_mode);
    EXPECT_EQ(bits(c.start[0].contact_distance), bits(7.5e-10));
    // Two enumerations share the name Permittivity, one of them in namespace chem. They cannot be
    // compared directly, so the test compares whether both say constant.
    EXPECT_EQ(c.medium.permittivity == chem::Permittivity::constant, from.medium.permittivity == Permittivity::constant);
    EXPECT_EQ(bits(c.stepping.first_time), bits(1e-12));
    EXPECT_EQ(bits(c.stepping.min_step), bits(1e-13));
    EXPECT_TRUE(c.stepping.fixed);
    // The three-particle model counts steps where a chemistry has an end time. The time comes from
    // the number of steps with the same 1e-13 s and 1e-12 s that the stepping holds above.
    EXPECT_EQ(bits(c.end_time), bits(time_of_step(from.run.steps, 1e-13, 1e-12)));
    ASSERT_EQ(c.report_times.size(), 10u);
    EXPECT_EQ(bits(c.report_times[9]), bits(1e-8));
    EXPECT_EQ(m.run.trials, from.run.trials);
    // Its run file reads back to the same chemistry.
    Model again;
    ASSERT_EQ(read_run_file_text(run_file_text(m, "as a chemistry"), "c.toml", again), "");
    EXPECT_TRUE(again == m);
  }
  // radsim model show far --chemistry writes that run file; a run file of
  // the three-particle model is written as a chemistry likewise.
  const std::filesystem::path dir = fresh_dir("chemistry_show_far");
  const test::Completed shown = run_cli({"model", "show", "far", "--chemistry"}, dir);
  ASSERT_EQ(shown.status, 0) << shown.err;
  Model far;
  ASSERT_EQ(chemistry_of_three_particle(Model::for_variant(kFar), far), "");
  Model read;
  ASSERT_EQ(read_run_file_text(shown.out, "far.toml", read), "");
  // The command's output and the direct conversion must give one and the same model, so the
  // command may add nothing that the reader takes in.
  EXPECT_TRUE(read == far);
  // Changes a single key of near, so the 2.5 nm found below shows that the command converts the
  // run file's model and not the bare variant.
  write_file(dir / "near.toml", "base = \"near\"\n[start]\nsite_offset_nm = 2.5\n");
  const test::Completed file = run_cli({"model", "show", "near.toml", "--chemistry"}, dir);
  ASSERT_EQ(file.status, 0) << file.err;
  // read still holds the chemistry from the command before, so this also needs the reader to
  // replace what is in the model rather than add to it.
  ASSERT_EQ(read_run_file_text(file.out, "near.toml", read), "");
  EXPECT_EQ(bits(read.chemistry->start[0].centre[0]), bits(2.5e-9));
  EXPECT_TRUE(read.chemistry->first_order.empty());  // near has no scavenging test
}

// The example of docs/CHEMISTRY.md is a chemistry that runs, whose rates
// come to what its comments say.
TEST(ChemistryFile, TheDocumentedExampleIsWhatItSays) {
  const std::string doc = read_file(std::filesystem::path(RADSIM_SOURCE_DIR) / "docs" / "CHEMISTRY.md");
  const std::size_t begin = doc.find("```toml\n");
  ASSERT_NE(begin, std::string::npos);
  // The opening fence "```toml" with its line break is 8 characters, and the search starts behind
  // it so as not to find that fence again. The test takes the first toml block of the document, so
  // a block placed before it would be tested instead.
  const std::size_t end = doc.find("```", begin + 8);
  Model m;
  ASSERT_EQ(read_run_file_text(doc.substr(begin + 8, end - begin - 8), "spur.toml", m), "");
  ASSERT_EQ(check_model(m), "");
  const chem::Chemistry& c = *m.chemistry;
  ASSERT_EQ(c.reactions.size(), 5u);
  const double radius_nm[] = {0.558, 0.5, 0.330, 0.545, 0.856};
  const double probability[] = {1.0, 0.063, 1.0, 0.382, 1.0};
  for (std::size_t i = 0; i < 5; ++i) {
    // The documented figures have three decimals, and 0.0005 is half a unit of the last one. The
    // first, 0.558 nm, is what 3e10 per M and s gives for D1 + D2 = 7.1e-9 m2/s.
    EXPECT_NEAR(c.reactions[i].radius * 1e9, radius_nm[i], 0.0005) << i;
    EXPECT_NEAR(c.reactions[i].probability, probability[i], 0.0005) << i;
  }
}

// The smallest chemistry the refusals below change: two charged species
// and a neutral one, a reaction, a target and a point start.
struct Bad {
  std::string name;
  std::string text;                           // the run file
  std::map<std::string, std::string> files;  // written beside it
  std::string message;                        // what radsim says, after "radsim: r.toml..."
};

// A TOML key belongs to the table opened last, so there are three places to add text: run inside
// [run], output inside [output], and rest at the end, where it should open a table of its own.
// Reactions, targets and starts each have one entry already, so the first that rest adds is number
// 2 in the messages, while a first-order reaction is number 1.
std::string chemistry_with(const std::string& run, const std::string& output, const std::string& rest) {
  return "[run]\ntrials = 10\n" + run + "[output]\nreport_times_ps = [10, 100]\n" + output +
         "[chemistry.species.a]\ndiffusion_m2_per_s = 1e-9\ncharge = -1\n"
         "[chemistry.species.b]\ndiffusion_m2_per_s = 2e-9\ncharge = 1\n"
         "[chemistry.species.c]\ndiffusion_m2_per_s = 1e-9\n"
         "[[chemistry.reactions]]\nreactants = [\"a\", \"b\"]\nproducts = [\"c\"]\nradius_nm = 0.5\nprobability = 1.0\n"
         "[[chemistry.targets]]\nname = \"dna\"\nradius_nm = 1.0\nhalf_length_nm = 2.0\n"
         "[[chemistry.start]]\nspecies = \"a\"\nposition_nm = [5, 0, 0]\n" +
         rest;
}
// For the cases that add tables at the end and leave [run] and [output] alone.
std::string chemistry_with(const std::string& rest) { return chemistry_with("", "", rest); }

// run.method picks step by step or independent reaction times: read,
// written back only when it is irt, set by --set, a third word refused.
// (chemistry.stepping.coulomb_energy_kT, too, is written only when set.)
TEST(ChemistryFile, TheMethodIsReadWrittenAndSet) {
  Model step, irt, bad;
  ASSERT_EQ(read_run_file_text(chemistry_with(""), "s.toml", step), "");
  ASSERT_EQ(read_run_file_text(chemistry_with("method = \"irt\"\n", "", ""), "i.toml", irt), "");
  EXPECT_EQ(step.chemistry->method, chem::Method::step);
  EXPECT_EQ(irt.chemistry->method, chem::Method::irt);
  // The default is left out of the written file, so run files of the step method read as they did
  // without the key. This has to be checked before step is switched to irt below.
  EXPECT_EQ(run_file_text(step, "").find("method"), std::string::npos);
  EXPECT_EQ(run_file_text(step, "").find("coulomb_energy_kT"), std::string::npos);
  Model again;
  // Since the method is written when it is irt, the model read back must equal irt; losing the key
  // would bring back the step method.
  ASSERT_EQ(read_run_file_text(run_file_text(irt, ""), "again.toml", again), "");
  EXPECT_TRUE(again == irt);
  // Sets the key through a typed KeyValue instead of the text of an assignment.
  EXPECT_EQ(set_chemistry_key(step, "run.method", KeyValue{std::string("irt")}), "");
  EXPECT_EQ(step.chemistry->method, chem::Method::irt);
  EXPECT_NE(read_run_file_text(chemistry_with("method = \"walk\"\n", "", ""), "b.toml", bad)
                .find("run.method: \"walk\" is not \"step\" or \"irt\""),
            std::string::npos);
}

// The shipped chemistry of water with `from` replaced by `to`.
std::string water_with(const std::string& from, const std::string& to) {
  // Replaces the first match only, so from has to be long enough to pick out its place in the
  // shipped file.
  std::string text = read_file(std::filesystem::path(RADSIM_SOURCE_DIR) / "chemistry" / "water.toml");
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT does not leave the function, so without this guard replace would be called with npos
  // and throw std::out_of_range. When the text is not found, the shipped file has probably been
  // reworded and the cases built from it need the new wording.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ChemistryFile, RefusesBadChemistries) {
  // Shared by the cases that differ in what e.csv holds: no file, an unknown species, a column
  // left out, a particle inside a target. The region matters for the last of these, since a
  // particle at the origin is refused because it was asked to lie outside the targets.
  const std::string start_file = "[[chemistry.start]]\nfile = \"e.csv\"\nregion = \"outside-targets\"\n";
  // Takes the place of the spur entry in the water chemistry, which has the species that events
  // make. In chemistry_with the same entry would be refused earlier for having no e_aq.
  const std::string events_file = "[[chemistry.start]]\nevents = \"file\"\nfile = \"t.csv\"\n";
  // Each case must break one rule without tripping an earlier one. For the yields, e_aq + H + 2 H2
  // is 4.78 + 0.62 + 0.30 = 5.70, so OH = 5.8 fails the balance; 0.1 + 0.62 + 0.30 = 1.02 meets it
  // and reaches the next check. Solute b takes the charge of species b, so a + b is -1 + 1 = 0
  // against the product's -1. The ion pair without a reaction sets permittivity to none, so that
  // two charges at one point are not refused first.
  const std::vector<Bad> cases = {
      {"unknown solute", chemistry_with("[[chemistry.first_order]]\nspecies = \"a\"\nsolute = \"o2\"\nrate_per_M_s = 1e10\n"),
       {}, "chemistry.first_order[1].solute: unknown solute \"o2\" (the solutes: none; a solute is a table "
           "[chemistry.solutes.NAME])"},
      {"a rate and a solute", chemistry_with("[chemistry.solutes.s]\nconcentration_M = 1e-3\n[[chemistry.first_order]]\n"
                                             "species = \"a\"\nsolute = \"s\"\nrate_per_M_s = 1e10\nrate_per_s = 5\n"),
       {}, "chemistry.first_order[1]: a rate_per_s, or a solute and its rate_per_M_s, not both"},
      {"negative concentration", chemistry_with("[chemistry.solutes.s]\nconcentration_M = -1\n"), {},
       "chemistry.solutes.s.concentration_M: -1 is negative: a concentration cannot be negative"},
      {"charge with a solute", chemistry_with("[chemistry.solutes.b]\nconcentration_M = 1e-7\n[[chemistry.first_order]]\n"
                                              "species = \"a\"\nsolute = \"b\"\nrate_per_M_s = 2e10\nproducts = [\"a\"]\n"),
       {}, "chemistry.first_order[1]: products do not conserve charge (0 -> -1)"},
      {"events of no kind", chemistry_with("[[chemistry.start]]\nevents = \"beam\"\n"), {},
       "chemistry.start[2].events: \"beam\" is not \"spur\""},
      {"events without the species of water", chemistry_with("[[chemistry.start]]\nevents = \"spur\"\n"), {},
       "chemistry.start[2].events: the pre-chemical stage makes the species e_aq, OH, H, H2, H3O_plus, OH_minus "
       "(chemistry/water.toml), and the chemistry has no species e_aq"},
      {"events in a region", chemistry_with("[[chemistry.start]]\nevents = \"spur\"\nregion = \"dna\"\n"), {},
       "chemistry.start[2].region: the species of events start where their events put them"},
      {"a pre-chemical stage nothing reads", chemistry_with("[chemistry.prechemistry]\nhole_hop_rms_nm = 1\n"), {},
       "chemistry.prechemistry: no start entry reads it"},
      {"an events file of an unknown kind", water_with("[[chemistry.start]]\nevents = \"spur\"\n", events_file),
       {{"t.csv", "trial,kind,x_nm,y_nm,z_nm\n1,A1B1,0,0,0\n1,A2B2,1,0,0\n"}},
       "chemistry.start[1].file: t.csv:3: unknown event kind 'A2B2'"},
      {"an events file missing", water_with("[[chemistry.start]]\nevents = \"spur\"\n", events_file), {},
       "chemistry.start[1]: cannot read the file t.csv"},
      {"energy given twice by a spur", water_with("[output]\n", "[output]\nenergy_per_trial_eV = 100\n"), {},
       "output.energy_per_trial_eV: the start's events give each trial its energy"},
      {"initial yields that are not water's", water_with("OH = 5.7, H = 0.62", "OH = 5.8, H = 0.62"), {},
       "chemistry.prechemistry.initial_yields_per_100eV.OH: 5.8 is not e_aq + H + 2 H2"},
      {"initial yields no events give",
       water_with("e_aq = 4.78, OH = 5.7, H = 0.62, H2 = 0.15, H3O_plus = 4.78",
                  "e_aq = 0.1, OH = 1.02, H = 0.62, H2 = 0.15, H3O_plus = 0.1"),
       {}, "chemistry.prechemistry.initial_yields_per_100eV: no events give these yields (the ionisation events"},
      {"a negative Coulomb energy", chemistry_with("[chemistry.stepping]\ncoulomb_energy_kT = -0.5\n"), {},
       "chemistry.stepping.coulomb_energy_kT: -0.5 is negative"},
      {"an infinite Coulomb energy", chemistry_with("[chemistry.stepping]\ncoulomb_energy_kT = inf\n"), {},
       "chemistry.stepping.coulomb_energy_kT: not a finite number"},
      {"a report time before the start", chemistry_with("[chemistry.stepping]\nfirst_time_ps = 20\n"), {},
       "output.report_times_ps: 10 ps is before the start, chemistry.stepping.first_time_ps = 20 ps"},
      {"unknown species", chemistry_with("[[chemistry.reactions]]\nreactants = [\"a\", \"x\"]\nradius_nm = 1\nprobability = 1\n"),
       {}, "chemistry.reactions[2].reactants: unknown species \"x\" (the species: a, b, c)"},
      {"charge of a reaction", chemistry_with("[[chemistry.reactions]]\nreactants = [\"a\", \"c\"]\nproducts = [\"b\"]\n"
                                             "radius_nm = 1\nprobability = 1\n"),
       {}, "chemistry.reactions[2]: products do not conserve charge (-1 -> 1)"},
      {"charge of a first-order reaction",
       chemistry_with("[[chemistry.first_order]]\nspecies = \"a\"\nrate_per_s = 1e6\nproducts = [\"c\"]\n"), {},
       "chemistry.first_order[1]: products do not conserve charge (-1 -> 0)"},
      {"negative rate", chemistry_with("[[chemistry.reactions]]\nreactants = [\"c\", \"c\"]\nrate_per_M_s = -1e9\n"
                                       "kind = \"diffusion-controlled\"\n"),
       {}, "chemistry.reactions[2].rate_per_M_s: -1e+09 is negative: a rate constant cannot be negative"},
      {"negative first-order rate", chemistry_with("[[chemistry.first_order]]\nspecies = \"c\"\nrate_per_s = -5\n"), {},
       "chemistry.first_order[1].rate_per_s: -5 is negative"},
      {"negative diffusion", chemistry_with("[chemistry.species.d]\ndiffusion_m2_per_s = -1e-9\n"), {},
       "chemistry.species.d.diffusion_m2_per_s: -1e-09 is negative"},
      {"start inside a target", chemistry_with("[[chemistry.start]]\nspecies = \"c\"\nposition_nm = [0, 0.5, 1]\n"
                                               "region = \"outside-targets\"\n"),
       {}, "chemistry.start[2]: position_nm [0, 0.5, 1] nm lies inside the target \"dna\""},
      {"sphere inside a target", chemistry_with("[[chemistry.start]]\nspecies = \"c\"\ncount = 4\nsphere_radius_nm = 0.5\n"
                                                "region = \"outside-targets\"\n"),
       {}, "chemistry.start[2]: the sphere about [0, 0, 0] nm lies inside a target"},
      {"start outside its target", chemistry_with("[[chemistry.start]]\nspecies = \"c\"\nposition_nm = [3, 0, 0]\n"
                                                  "region = \"dna\"\n"),
       {}, "chemistry.start[2]: position_nm [3, 0, 0] nm lies outside the target \"dna\""},
      {"start file missing", chemistry_with(start_file), {}, "chemistry.start[2]: cannot read the file e.csv"},
      {"start file of an unknown species", chemistry_with(start_file),
       {{"e.csv", "event,species,x_nm,y_nm,z_nm\n1,a,5,0,0\n1,q,6,0,0\n"}},
       "chemistry.start[2].file: e.csv:3: species: \"q\" is no species of the chemistry (a, b, c)"},
      {"start file without a column", chemistry_with(start_file), {{"e.csv", "event,species,x_nm,y_nm\n1,a,5,0\n"}},
       "chemistry.start[2].file: e.csv: no column \"z_nm\""},
      {"start file inside a target", chemistry_with(start_file),
       {{"e.csv", "event,species,x_nm,y_nm,z_nm\n1,a,5,0,0\n2,c,0,0,0\n"}},
       "chemistry.start[2].file: e.csv: event 2, a particle of c at [0, 0, 0] nm lies inside the target \"dna\""},
      {"target file malformed", chemistry_with("[[chemistry.targets]]\nname = \"seg\"\nfile = \"t.csv\"\n"),
       {{"t.csv", "x_nm,y_nm,z_nm,axis_x,axis_y,axis_z,radius_nm,half_length_nm\n0,0,9,0,0,0,1,1\n"}},
       "chemistry.targets[2].file: t.csv:2: axis: an axis must be a direction"},
      {"report times", chemistry_with("", "", "").replace(chemistry_with("", "", "").find("[10, 100]"), 9, "[100, 10]"),
       {}, "output.report_times_ps: the times must increase: 10 ps follows 100 ps"},
      {"report time beyond the end", chemistry_with("end_time_s = 5e-11\n", "", ""), {},
       "output.report_times_ps: 100 ps is beyond the end, run.end_time_s = 5e-11 s"},
      {"unknown key", chemistry_with("[[chemistry.reactions]]\nreactants = [\"c\", \"c\"]\nradius = 1\n"), {},
       "unknown key \"chemistry.reactions[2].radius\" (nearest known key: chemistry.reactions[2].radius_nm)"},
      {"unknown table", chemistry_with("[[chemistry.reaction]]\nreactants = [\"c\", \"c\"]\n"), {},
       "unknown key \"chemistry.reaction\" (nearest known key: chemistry.reactions)"},
      {"single stream", chemistry_with("streams = \"single\"\n", "", ""), {},
       "run.streams: a chemistry runs on per-trial streams: the many-particle engine has no single stream"},
      {"a key of the three-particle model", chemistry_with("[target]\nradius_nm = 2.0\n"), {},
       "target.radius_nm: a key of the three-particle model, which a chemistry does not read"},
      {"a base", "base = \"far\"\n" + chemistry_with(""), {}, "base: a chemistry names no base variant"},
      {"no trials", chemistry_with("").substr(std::string("[run]\ntrials = 10\n").size()), {},
       "run.trials: missing: a chemistry names the number of its trials"},
      {"a rate with no kind", chemistry_with("[[chemistry.reactions]]\nreactants = [\"c\", \"c\"]\nrate_per_M_s = 1e9\n"),
       {}, "chemistry.reactions[2].kind: missing"},
      {"an unknown region", chemistry_with("[[chemistry.first_order]]\nspecies = \"c\"\nrate_per_s = 1\nregion = \"nucleus\"\n"),
       {}, "chemistry.first_order[1].region: \"nucleus\" is not \"everywhere\", \"outside-targets\" or the name of a "
           "target (\"dna\")"},
      {"below the Debye limit", chemistry_with("[chemistry.species.d]\ndiffusion_m2_per_s = 1e-9\ncharge = 1\n"
                                               "[[chemistry.reactions]]\nreactants = [\"d\", \"a\"]\nrate_per_M_s = 1e9\n"
                                               "kind = \"diffusion-controlled\"\n"),
       {}, "chemistry.reactions[2].rate_per_M_s: k = 1e+09 per M and s is below the rate of this attractive pair"},
      {"above the diffusion limit", chemistry_with("[[chemistry.reactions]]\nreactants = [\"c\", \"c\"]\nrate_per_M_s = 1e12\n"
                                                   "kind = \"partially-diffusion-controlled\"\nradius_nm = 0.3\n"),
       {}, "chemistry.reactions[2].rate_per_M_s: k = 1e+12 per M and s is above the diffusion limit"},
      {"a pair given twice", chemistry_with("[[chemistry.reactions]]\nreactants = [\"b\", \"a\"]\nradius_nm = 1\n"
                                            "probability = 0.5\n"),
       {}, "chemistry.reactions[2]: the reactants of chemistry.reactions[1] again"},
      {"an ion pair of two species", chemistry_with("[[chemistry.start]]\nion_pair = [\"a\", \"b\", \"b\"]\n"), {},
       "chemistry.start[2].ion_pair: the names of three species"},
      {"an ion pair of two charges at one point", chemistry_with("[[chemistry.start]]\nion_pair = [\"c\", \"a\", \"b\"]\n"),
       {}, "chemistry.start[2].ion_pair: a and b start at the same point, so with both charged"},
      {"an ion pair that recombines by no reaction",
       chemistry_with("[[chemistry.start]]\nion_pair = [\"a\", \"c\", \"b\"]\ncentre_nm = [5, 5, 0]\n"
                      "[[chemistry.start]]\nion_pair = [\"c\", \"a\", \"b\"]\ncentre_nm = [7, 5, 0]\n"
                      "[chemistry.medium]\npermittivity = \"none\"\n"),
       {}, "chemistry.start[3].contact_distance_nm: the electron and H3O+ placed within it react at once, but the "
           "chemistry has no reaction of c and b"},
      {"energy given twice", chemistry_with("", "energy_per_trial_eV = 100\n", "[[chemistry.start]]\nfile = \"e.csv\"\n"),
       {{"e.csv", "event,species,x_nm,y_nm,z_nm,energy_eV\n1,c,5,1,0,60\n"}},
       "output.energy_per_trial_eV: the start file gives the energy of its events already"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be empty on each pass: one case writes t.csv, and the next expects that file not to
    // exist.
    const std::filesystem::path dir = fresh_dir("chemistry_refused");
    write_file(dir / "r.toml", c.text);
    // Written beside r.toml, since the cases name their files by relative paths.
    for (const auto& [name, content] : c.files) write_file(dir / name, content);
    const test::Completed shown = run_cli({"model", "show", "r.toml"}, dir);
    EXPECT_EQ(shown.status, 2) << shown.out;
    // Searched for anywhere, because a file name and perhaps a line stand between "radsim: " and
    // the message.
    EXPECT_NE(shown.err.find(c.message), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.rfind("radsim: r.toml", 0), 0u) << shown.err;
    // Exactly one line break: a refusal is a single line, with no second error following from the
    // first.
    EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
  }
  // A problem of one key is named with its line; radsim run refuses the same.
  const std::filesystem::path dir = fresh_dir("chemistry_refused_run");
  write_file(dir / "r.toml", chemistry_with("[[chemistry.reactions]]\nreactants = [\"c\", \"c\"]\nradius = 1\n"));
  const test::Completed run = run_cli({"run", "--model", "r.toml"}, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(std::regex_search(run.err, std::regex("^radsim: r\\.toml:27: unknown key"))) << run.err;
  // A chemistry that is whole runs on the many-particle engine, never as
  // the three-particle model: its report is a line a report time with the
  // mean count of each of its species.
  write_file(dir / "ok.toml", chemistry_with(""));
  const test::Completed ok = run_cli({"run", "--model", "ok.toml", "--summary", "ok.json"}, dir);
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Two lines for the two report times, 10 and 100 ps, so there is no heading line in the output.
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 2) << ok.out;
  const auto summary = nlohmann::json::parse(read_file(dir / "ok.json"));
  EXPECT_EQ(summary.at("variant"), "chemistry");
  EXPECT_EQ(summary.at("parameters").at("trial_model"), "many-particle");
  // nlohmann::json compares numbers by value across its integer and floating types, so 10 matches
  // whether the summary writes 10 or 10.0.
  EXPECT_EQ(summary.at("species_counts").at("times_ps"), nlohmann::json::parse("[10, 100]"));
}

}  // namespace
}  // namespace radsim
