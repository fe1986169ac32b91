/*
 * Resolves the written names of a chemistry's keys to their documentation and checks or suggests
 * the names that stand in them. A written name is split into steps by key_steps, generic_name
 * joins the steps again with the parts that vary taken out, and key_doc looks the result up in the
 * table by exact text. The order matters: a name with its index or species still in it finds no
 * entry. The table is constant and built once; the other functions keep no state between calls.
 */
#include "model/chemistry_keys.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "model/decimal_text.hpp"
#include "model/model_keys.hpp"

namespace radsim::chem {

// The names must be spelled exactly as generic_name puts them out, since key_doc compares text.
// That is why a table of species ends at its own key here (chemistry.targets[].slowing):
// generic_name cuts the species after it. A new key that holds such a table needs its own case
// there too.
const std::vector<KeyDoc>& chemistry_key_docs() {
  // Built on the first call and kept until the program ends, so references and pointers into it
  // stay good. The fields point at string literals, which nobody frees.
  static const std::vector<KeyDoc> docs = {
      {"run.trials", "", "trials in the run, each a chemistry of its own on its own stream"},
      {"run.seed", "", "key of the per-trial streams, an unsigned 64-bit integer (a string above 2^63 - 1)"},
      {"run.streams", "", "a chemistry runs on \"per-trial\" streams only: the many-particle engine has no single stream"},
      {"run.end_time_s", "s", "time after the ionisation at which every trial ends"},
      {"run.method", "",
       "\"step\": the many-particle engine, step by step (docs/MANY_PARTICLE.md); \"irt\": independent reaction "
       "times, the same chemistry and outputs (docs/IRT.md)"},
      {"output.report_times_ps", "ps",
       "the times after the ionisation at which counts are reported, increasing, from the first time (its counts: the "
       "start's) to the end time"},
      {"output.energy_per_trial_eV", "eV",
       "the energy deposited per trial, for G-values (molecules per 100 eV); left out: no G-values unless a start "
       "file gives the energy of its events"},
      {"chemistry.contact", "",
       "where a pair's contact is looked for: \"path\", along every move (the Brownian bridge), or \"step-end\", "
       "at the ends of the steps"},
      {"chemistry.medium.permittivity", "",
       "relative permittivity that screens the Coulomb drift of charged pairs: \"time-dependent\" (that of water, "
       "from 2 to 80.19 within tens of ps; its static value in the rate rules), a number (constant), or \"none\" "
       "(no drift)"},
      {"chemistry.medium.thermal_energy_J", "J", "thermal energy kB T of the Coulomb drift and of the rate rules"},
      {"chemistry.stepping.first_time_ps", "ps", "time after the ionisation at which the species start"},
      {"chemistry.stepping.min_step_ps", "ps", "the first and shortest time step"},
      {"chemistry.stepping.max_step_ps", "ps", "the longest time step"},
      {"chemistry.stepping.growth", "", "each step at most this many times the one before (1: no growth)"},
      {"chemistry.stepping.fixed", "", "true: every step min_step_ps (the plain form, for checks)"},
      {"chemistry.stepping.coulomb_energy_kT", "kT",
       "the most a charged pair's Coulomb energy may change across a step's spread 2 sqrt(D dt), which bounds the "
       "steps of charged pairs near each other (0: no such bound)"},
      {"chemistry.species.*.diffusion_m2_per_s", "m²/s",
       "diffusion coefficient outside every target (0: the species stays where it is)"},
      {"chemistry.species.*.charge", "e", "charge number; charged pairs drift towards or away from each other"},
      {"chemistry.solutes.*.concentration_M", "M",
       "concentration of a solute of the solution, uniform and not followed as particles; the first-order "
       "reactions that name it react at rate_per_M_s times it"},
      {"chemistry.solutes.*.charge", "e",
       "its charge number, counted in the charge of its reactions (left out: that of the species of its name, else 0)"},
      {"chemistry.reactions[].reactants", "", "the two species that react, by name (two of one species: the same name twice)"},
      {"chemistry.reactions[].products", "", "the species the reaction makes, by name, any number (none: [])"},
      {"chemistry.reactions[].radius_nm", "nm",
       "contact radius (with probability; with rate_per_M_s of a partially diffusion-controlled reaction, the "
       "radius the probability is derived at)"},
      {"chemistry.reactions[].probability", "", "probability of reacting at the first contact of an encounter"},
      {"chemistry.reactions[].rate_per_M_s", "1/(M s)",
       "rate constant k; of two of one species, that of d[A]/dt = -2 k [A]^2 (half the 2k a compilation lists)"},
      {"chemistry.reactions[].kind", "",
       "how the rate is turned into a contact: \"diffusion-controlled\" (every contact reacts; the radius "
       "follows) or \"partially-diffusion-controlled\" (the probability follows; radius_nm or "
       "diffusion_rate_per_M_s gives the radius)"},
      {"chemistry.reactions[].diffusion_rate_per_M_s", "1/(M s)",
       "partially diffusion-controlled: the diffusion-limited rate k_dif, from which the radius follows as for a "
       "diffusion-controlled reaction (instead of radius_nm)"},
      {"chemistry.reactions[].release_margin_nm", "nm",
       "an encounter ends once the pair is farther than the radius plus this margin"},
      {"chemistry.first_order[].species", "", "the species that reacts"},
      {"chemistry.first_order[].rate_per_s", "1/s", "first-order rate (a scavenger's rate constant times its concentration)"},
      {"chemistry.first_order[].solute", "",
       "the solute it reacts with (instead of rate_per_s, with rate_per_M_s: the rate is k [solute])"},
      {"chemistry.first_order[].rate_per_M_s", "1/(M s)", "with solute: the rate constant k of the reaction with the solute"},
      {"chemistry.first_order[].products", "", "the species it makes, by name (none: [])"},
      {"chemistry.first_order[].region", "",
       "where it acts: \"everywhere\", \"outside-targets\" or the name of a target"},
      {"chemistry.targets[].name", "", "the target's name, in hits, regions and messages"},
      {"chemistry.targets[].file", "path",
       "a CSV file of cylinders (x_nm,y_nm,z_nm,axis_x,axis_y,axis_z,radius_nm,half_length_nm[,name]), each a "
       "target with this entry's slowing, rates and products, named NAME-1, NAME-2, ... (or by its name column); "
       "instead of the shape's keys"},
      {"chemistry.targets[].centre_nm", "nm", "the centre of the cylinder, [x, y, z] (left out: the origin)"},
      {"chemistry.targets[].axis", "", "the direction of the cylinder's axis, [x, y, z] (left out: [0, 0, 1])"},
      {"chemistry.targets[].radius_nm", "nm", "the radius of the cylinder"},
      {"chemistry.targets[].half_length_nm", "nm", "the cylinder reaches this far from its centre along its axis"},
      {"chemistry.targets[].slowing", "",
       "per species, the diffusion inside the target is divided by it ({ electron = 100 }; a species left out: 1)"},
      {"chemistry.targets[].rate_per_s", "1/s",
       "per species, the first-order rate of its reaction inside the target, a hit ({ oh = 1.4e7 }; left out: 0)"},
      {"chemistry.targets[].products", "", "per species, what its reaction in the target makes ({ oh = [] })"},
      {"chemistry.start[].species", "", "the species placed (a point, a sphere or a Gaussian)"},
      {"chemistry.start[].count", "", "how many are placed"},
      {"chemistry.start[].mean", "", "a sphere or a Gaussian: the mean of a Poisson number placed, instead of a count"},
      {"chemistry.start[].position_nm", "nm", "a point: where the particles start, [x, y, z]"},
      {"chemistry.start[].sphere_radius_nm", "nm", "uniformly in a sphere of this radius about centre_nm"},
      {"chemistry.start[].gaussian_rms_nm", "nm",
       "by a Gaussian about centre_nm, the root mean square distance from it (each coordinate rms / sqrt(3))"},
      {"chemistry.start[].centre_nm", "nm", "the centre of a sphere, a Gaussian or an ion pair (left out: the origin)"},
      {"chemistry.start[].file", "path",
       "a CSV file of events, event,species,x_nm,y_nm,z_nm[,energy_eV]: trial n starts with event ((n - 1) mod "
       "E) + 1 of its E events"},
      {"chemistry.start[].energy_per_event_eV", "eV", "a file without an energy_eV column: the energy of every event"},
      {"chemistry.start[].ion_pair", "",
       "an ion pair by the three-particle model's start: the species of the electron, OH and H3O+; OH and H3O+ "
       "at centre_nm, the electron at the initial distance of distance_mode in a random direction"},
      {"chemistry.start[].distance_mode", "",
       "ion pair: the electron's initial distance, 2 Gaussian-type table, 3 exponential-type table, 4 the table "
       "in table_file, any other whole number fixed_radius_nm (kept as 1)"},
      {"chemistry.start[].fixed_radius_nm", "nm", "ion pair: the initial distance of the electron in distance mode 1"},
      {"chemistry.start[].contact_distance_nm", "nm",
       "ion pair: the electron and H3O+ placed this close or closer react at once (0: never)"},
      {"chemistry.start[].table_file", "path", "ion pair, distance mode 4: the table of initial distances"},
      {"chemistry.start[].region", "",
       "where the particles may start: \"everywhere\", \"outside-targets\" or the name of a target (a sphere's "
       "or a Gaussian's draws are drawn again until they fall in it)"},
      {"chemistry.start[].events", "",
       "energy deposition events turned into species by the pre-chemical stage of water ([chemistry.prechemistry]): "
       "\"spur\", one sampled low-LET spur a trial about centre_nm, or \"file\", the events of file (trial,kind,"
       "x_nm,y_nm,z_nm[,electron_energy_eV][,deposit_eV]): trial n takes the file's trial ((n - 1) mod T) + 1 of T"},
      {"chemistry.start[].electron_energy_eV", "eV",
       "events from a file without an electron_energy_eV column: the energy of every ionisation's electron"},
      {"chemistry.start[].digest", "",
       "the digest of the file the entry reads (records write it; a run file leaves it out)"},
      {"chemistry.prechemistry.spur_energy_min_eV", "eV",
       "a sampled spur's energy has the density 1/E^2 from this (the maximum of water's energy-loss function) ..."},
      {"chemistry.prechemistry.spur_energy_max_eV", "eV", "... to this (the upper limit of a spur)"},
      {"chemistry.prechemistry.spur_site_radius_nm", "nm",
       "the events of a spur lie about its centre with the density exp(-r^2 / r0^2), r0 this"},
      {"chemistry.prechemistry.electron_energy_max_eV", "eV",
       "the electron of an ionisation in a spur has an energy uniform up to this (subexcitation electrons)"},
      {"chemistry.prechemistry.hole_hop_rms_nm", "nm",
       "root mean square distance the hole H2O+ hops, a Gaussian, before it gives its proton to a neighbour"},
      {"chemistry.prechemistry.molecular_spacing_nm", "nm", "the distance of neighbouring water molecules, the fragments' separation"},
      {"chemistry.prechemistry.thermalisation_low", "eV, nm",
       "the electron's mean thermalisation distance at an energy: one point of its power law ..."},
      {"chemistry.prechemistry.thermalisation_high", "eV, nm", "... and the other"},
      {"chemistry.prechemistry.initial_yields_per_100eV", "1/(100 eV)",
       "the yields at about 1 ps a spur's events are drawn to give: { e_aq, OH, H, H2, H3O_plus } (OH = e_aq + H + "
       "2 H2, H3O_plus = e_aq)"},
  };
  return docs;
}

// A linear search by whole text: "chemistry.reactions[].kind" is found,
// "chemistry.reactions[2].kind" is not, so a written name goes through generic_name first. The
// pointer is into the static table; the caller does not own it.
const KeyDoc* key_doc(const std::string& generic) {
  for (const KeyDoc& d : chemistry_key_docs()) {
    if (generic == d.name) return &d;
  }
  // Also reached for a name that is a table rather than a key, such as "chemistry.medium", which
  // has no entry of its own.
  return nullptr;
}

// Cuts at each dot and takes a bracketed index off the end of a step; one bad step refuses the
// whole name. "chemistry.reactions[2].kind" gives (chemistry, 0), (reactions, 2), (kind, 0). The
// form alone is checked: "foo.bar" passes, though no such key exists.
std::optional<std::vector<KeyStep>> key_steps(const std::string& name) {
  std::vector<KeyStep> steps;
  std::size_t at = 0;
  for (;;) {
    // Dots are cut before brackets are read, so "a[1.5]" falls into "a[1" and "5]", and the first
    // is refused for not ending in a bracket.
    const std::size_t dot = name.find('.', at);
    std::string part = name.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    KeyStep s;
    if (const std::size_t open = part.find('['); open != std::string::npos) {
      // A part that holds "[" is not empty, so back() is valid. Past this test the part ends in
      // "]" somewhere after "[", which keeps the subtraction below from wrapping round. An index
      // with no name before it ("[2]") is refused as well.
      if (part.back() != ']' || open == 0) return std::nullopt;
      // For "reactions[12]", open is 9 and the size 13: two characters from position 10, "12".
      const std::string digits = part.substr(open + 1, part.size() - open - 2);
      // Refuses signs, spaces and an empty index; "a[1][2]" fails here too, as its digits would
      // read "1][2".
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      const std::optional<int64_t> index = parse_whole(digits);
      // Entries count from 1, and 0 in KeyStep means a step without an index, so "[0]" must not
      // get through.
      if (!index || *index < 1) return std::nullopt;
      s.index = *index;
      part.resize(open);
    }
    // Catches the empty name, a leading dot, a trailing one and two in a row: each leaves a part
    // with no characters.
    if (part.empty()) return std::nullopt;
    s.name = part;
    steps.push_back(std::move(s));
    if (dot == std::string::npos) break;
    // After a trailing dot this equals the size of the name; substr allows that position and gives
    // an empty part, which the next round refuses.
    at = dot + 1;
  }
  return steps;
}

namespace {
// A std::string rather than a literal, so that the choice in generic_name binds a reference to one
// of two strings without a copy.
const std::string kAnySpecies = "*";
}  // namespace

// A name key_steps refuses comes back unchanged. That includes names already generic: the "[]" in
// "chemistry.reactions[].kind" is no valid index, so the text passes through as it is and can
// still be looked up.
std::string generic_name(const std::string& name) {
  const std::optional<std::vector<KeyStep>> steps = key_steps(name);
  if (!steps) return name;
  std::string out;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const KeyStep& s = (*steps)[i];
    // chemistry.species.NAME and the species of a target's tables.
    const bool species_name = i == 2 && (*steps)[0].name == "chemistry" &&
                              ((*steps)[1].name == "species" || (*steps)[1].name == "solutes");
    // Whatever stands third under species or solutes is replaced, known species or not:
    // "chemistry.species.oh.charge" becomes "chemistry.species.*.charge". Whether the species
    // exists is not asked here.
    const std::string& part = species_name ? kAnySpecies : s.name;
    // Stops before the step is appended, so "chemistry.targets[1].slowing.electron" ends as
    // "chemistry.targets[].slowing", the table's own entry. Any deeper steps are dropped with it.
    if (i == 3 && (*steps)[0].name == "chemistry" && (*steps)[1].name == "targets" &&
        ((*steps)[2].name == "slowing" || (*steps)[2].name == "rate_per_s" || (*steps)[2].name == "products")) {
      break;  // the table's key is its species
    }
    if (i == 3 && (*steps)[0].name == "chemistry" && (*steps)[1].name == "prechemistry" &&
        (*steps)[2].name == "initial_yields_per_100eV") {
      break;  // a yield of the table
    }
    // The index itself is lost, so reactions[2] and reactions[7] share one generic name.
    out += (out.empty() ? "" : ".") + part + (s.index > 0 ? "[]" : "");
  }
  return out;
}

// Judges by form: "chemistry.nonsense" is true, "chemistryx" is not, as the prefix includes the
// dot. Names outside chemistry must equal an entry of kChemistryRunKeys, so "run.trials" is false.
bool is_chemistry_key_name(const std::string& name) {
  if (name.rfind("chemistry.", 0) == 0 || name == "chemistry") return true;
  for (const char* k : kChemistryRunKeys) {
    if (name == k) return true;
  }
  return false;
}

// Dots and brackets are refused because key_steps would split or index a name that held them, and
// its keys could not be read back as one step.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "an empty name";
  for (const char c : name) {
    // The cast is needed: isalnum is undefined for negative values, which a plain char can hold
    // for bytes outside ASCII.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+')) {
      return "\"" + name + "\" is no name: a name is letters, digits and _ + - only";
    }
  }
  return {};
}

// Names come in the order of the vector, which is the order of the species' indices.
std::string species_list(const std::vector<Species>& species) {
  std::string out;
  for (const Species& s : species) out += (out.empty() ? "" : ", ") + s.name;
  return out.empty() ? "none" : out;
}


// Two passes, the prefix before the distance: "rate" among rate_per_M_s and rate_per_s gives
// rate_per_s, the shorter. No distance is too great, so a name unlike every candidate still gets
// one back; the result is a suggestion, not a match.
std::string nearest_of(const std::string& name, const std::vector<std::string>& candidates) {
  // A key written without its unit ("radius" for radius_nm) is the one it begins.
  std::string begun;
  for (const std::string& c : candidates) {
    // An empty name begins every candidate and would pick the shortest, so it is left to the
    // second pass. Of equal lengths the earlier candidate stays.
    if (!name.empty() && c.rfind(name, 0) == 0 && (begun.empty() || c.size() < begun.size())) begun = c;
  }
  if (!begun.empty()) return begun;
  std::string best;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (const std::string& c : candidates) {
    // The strict comparison keeps the earlier candidate on a tie, so the order of the list
    // decides.
    if (const std::size_t d = edit_distance(name, c); d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace radsim::chem
