/*
 * Turns a chemistry into its written form, an ordered JSON tree with names in place of indices and
 * mostly nm and ps in place of metres and seconds, and reads such a tree back into a model.
 * chemistry_json walks the Chemistry and writes its tables. read_form, shared by both
 * chemistry_from_json overloads, fills a local Chemistry through FormReader, table by table, so
 * that names are known before entries refer to them. The first message ends the reading. Rates are
 * derived last, and only then is the caller's model replaced.
 */
#include "model/chemistry_json.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "model/chemistry_csv.hpp"
#include "model/chemistry_geometry.hpp"
#include "model/chemistry_keys.hpp"
#include "model/chemistry_rates.hpp"
#include "model/decimal_text.hpp"
#include "model/model_keys.hpp"
#include "model/variants.hpp"

namespace radsim {

using chem::Chemistry;

namespace {

// The value whose shift by `shift` decimal places reads back as v: the
// shifted shortest text, or failing that (a double the shift of no
// shortest text reaches) one of its neighbours that does.
double unshifted(double v, int shift, double (*back)(double)) {
  // Moving the decimal point in the text keeps 2.5e-9 m at exactly 2.5 nm, where a multiplication
  // by 1e9 could end in rounding digits.
  const double guess = shift_decimal(v, shift);
  // A guess that is not finite has no neighbours worth trying, so it is returned as it is.
  if (back(guess) == v || !std::isfinite(guess)) return guess;
  double up = guess, down = guess;
  // Walks outwards one representable double at a time on both sides, so the match closest to the
  // guess wins, the upper one on a tie. If 64 steps each way find none, the plain guess is
  // returned.
  for (int i = 0; i < 64; ++i) {
    up = std::nextafter(up, HUGE_VAL);
    down = std::nextafter(down, -HUGE_VAL);
    if (back(up) == v) return up;
    if (back(down) == v) return down;
  }
  return guess;
}

}  // namespace

// Chosen so that the reader's metres_of_nm gives the same double again, which lets a form that was
// written and read compare equal to its source. The 9 has to match the shift that metres_of_nm
// makes: 1.5e-9 m is written as 1.5.
double nm_of_metres(double metres) { return unshifted(metres, 9, metres_of_nm); }
// The same round trip for times, against seconds_of_ps and with 12 places: 1e-12 s is written as
// 1.
double ps_of_seconds(double seconds) { return unshifted(seconds, 12, seconds_of_ps); }

// ---------------------------------------------------------------------------
// The writer.

namespace {

using OJ = nlohmann::ordered_json;

// The indices are used unchecked, so each has to lie within c.species. Order and repeats are kept:
// two products of one species come out as its name twice.
OJ names_of(const Chemistry& c, const std::vector<int32_t>& indices) {
  OJ out = OJ::array();
  for (const int32_t i : indices) out.push_back(c.species[static_cast<std::size_t>(i)].name);
  return out;
}

OJ nm_vector(const std::array<double, 3>& v) {
  OJ out = OJ::array();
  for (const double x : v) out.push_back(nm_of_metres(x));
  return out;
}

// The target index is used only for a region inside a target, where the target's name is the text.
// For the two fixed words the reader sets it to -1, so it must not be looked up there.
std::string region_text(const Chemistry& c, chem::Region region, int32_t target) {
  switch (region) {
    case chem::Region::everywhere: return "everywhere";
    case chem::Region::outside_targets: return "outside-targets";
    case chem::Region::inside_target: break;
  }
  return c.targets[static_cast<std::size_t>(target)].name;
}

// Writes only the keys by which a reaction is given, because the reader refuses derived ones
// beside them: a probability next to a rate, or a radius next to the rate of a
// diffusion-controlled reaction.
OJ reaction_json(const Chemistry& c, const chem::PairReaction& r) {
  OJ j;
  j["reactants"] = names_of(c, {r.reactants[0], r.reactants[1]});
  j["products"] = names_of(c, r.products);
  switch (r.kind) {
    // No kind is written here: the reader takes a reaction without one as a contact reaction.
    case chem::RateKind::contact:
      j["radius_nm"] = nm_of_metres(r.radius);
      j["probability"] = r.probability;
      break;
    case chem::RateKind::diffusion_controlled:
      j["rate_per_M_s"] = r.rate_per_M_s;
      j["kind"] = "diffusion-controlled";
      break;
    case chem::RateKind::partially_diffusion_controlled:
      j["rate_per_M_s"] = r.rate_per_M_s;
      j["kind"] = "partially-diffusion-controlled";
      // The reader takes the contact radius from exactly one of these two keys. A diffusion rate
      // above 0 shows that it was the one given, as the reader accepts no other value for it;
      // otherwise the radius was.
      if (r.diffusion_rate_per_M_s > 0.0) {
        j["diffusion_rate_per_M_s"] = r.diffusion_rate_per_M_s;
      } else {
        j["radius_nm"] = nm_of_metres(r.radius);
      }
      break;
  }
  j["release_margin_nm"] = nm_of_metres(r.release_margin);
  return j;
}

// Writes the shape in nm and the per-species vectors as tables keyed by name. A target that came
// from a file of cylinders is written in the same way, with its shape in full, so reading the form
// again does not need that file.
OJ target_json(const Chemistry& c, const chem::Target& t) {
  OJ j;
  j["name"] = t.name;
  j["centre_nm"] = nm_vector(t.shape.centre);
  OJ axis = OJ::array();
  for (const double a : t.shape.axis) axis.push_back(a);
  j["axis"] = axis;
  j["radius_nm"] = nm_of_metres(t.shape.radius);
  j["half_length_nm"] = nm_of_metres(t.shape.half_length);
  OJ slowing = OJ::object(), rate = OJ::object(), products = OJ::object();
  // Species at their default, a slowing of 1, a rate of 0 and no products, are left out, since
  // target_extras fills these in again. With a slowing of 100 for electron alone the table is {
  // electron = 100 }. The size checks let a vector shorter than the species' list stand for
  // defaults at its end.
  for (std::size_t s = 0; s < c.species.size(); ++s) {
    const std::string& name = c.species[s].name;
    if (s < t.slowing.size() && t.slowing[s] != 1.0) slowing[name] = t.slowing[s];
    if (s < t.rate.size() && t.rate[s] != 0.0) rate[name] = t.rate[s];
    if (s < t.products.size() && !t.products[s].empty()) products[name] = names_of(c, t.products[s]);
  }
  j["slowing"] = slowing;
  j["rate_per_s"] = rate;
  j["products"] = products;
  return j;
}

// Each placement writes keys that the reader allows for that kind, since start() refuses an entry
// that carries a key of another kind.
OJ start_json(const Chemistry& c, const chem::StartEntry& e) {
  OJ j;
  // A mean that is set wins over the count. Just one of them is written, because the reader
  // refuses a sphere or a Gaussian with both or with neither.
  const auto count_or_mean = [&] {
    if (e.mean) {
      j["mean"] = *e.mean;
    } else {
      j["count"] = e.count;
    }
  };
  switch (e.placement) {
    case chem::Placement::point:
      j["species"] = c.species[static_cast<std::size_t>(e.species)].name;
      j["count"] = e.count;
      j["position_nm"] = nm_vector(e.position);
      break;
    case chem::Placement::sphere:
      j["species"] = c.species[static_cast<std::size_t>(e.species)].name;
      count_or_mean();
      j["sphere_radius_nm"] = nm_of_metres(e.radius);
      j["centre_nm"] = nm_vector(e.centre);
      break;
    case chem::Placement::gaussian:
      j["species"] = c.species[static_cast<std::size_t>(e.species)].name;
      count_or_mean();
      j["gaussian_rms_nm"] = nm_of_metres(e.rms);
      j["centre_nm"] = nm_vector(e.centre);
      break;
    case chem::Placement::file:
      j["file"] = e.file;
      if (e.energy_per_event_eV) j["energy_per_event_eV"] = *e.energy_per_event_eV;
      break;
    case chem::Placement::events:
      // Events from a file are written with both an events and a file key; the reader counts this
      // pair as one kind of start. A spur has no file but a centre.
      if (e.events_from == chem::EventSource::spur) {
        j["events"] = "spur";
        j["centre_nm"] = nm_vector(e.centre);
      } else {
        j["events"] = "file";
        j["file"] = e.file;
        j["electron_energy_eV"] = e.electron_energy_eV;
      }
      break;
    case chem::Placement::ion_pair:
      j["ion_pair"] = names_of(c, {e.ion_pair_species[0], e.ion_pair_species[1], e.ion_pair_species[2]});
      j["centre_nm"] = nm_vector(e.centre);
      j["distance_mode"] = e.distance_mode;
      j["fixed_radius_nm"] = nm_of_metres(e.fixed_radius);
      j["contact_distance_nm"] = nm_of_metres(e.contact_distance);
      // The reader refuses a table_file in the other distance modes, so it is written in mode 4
      // alone.
      if (e.distance_mode == 4) j["table_file"] = e.table_file;
      break;
  }
  j["region"] = region_text(c, e.region, e.target);
  // With the digest in the form, the reader takes it over and does not open the file to compute
  // one. It is set on reading only for an entry that names a file.
  if (!e.file_digest.empty()) j["digest"] = e.file_digest;
  return j;
}

}  // namespace

// m.chemistry is dereferenced without a test, so the caller has to make sure that it is set. The
// ordered JSON keeps the keys in the order in which they are written here.
nlohmann::ordered_json chemistry_json(const Model& m) {
  const Chemistry& c = *m.chemistry;
  OJ j;
  j["run"]["trials"] = m.run.trials;
  // A seed above the largest int64_t is written as decimal text, as key_value also hands on such a
  // number: 9223372036854775808 becomes a string, 9223372036854775807 stays a number.
  if (m.run.seed <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    j["run"]["seed"] = static_cast<int64_t>(m.run.seed);
  } else {
    j["run"]["seed"] = std::to_string(m.run.seed);
  }
  j["run"]["streams"] = m.run.streams == Streams::per_trial ? "per-trial" : "single";
  // The end stays in seconds and needs no shift, unlike the report times below, which the form
  // holds in ps.
  j["run"]["end_time_s"] = c.end_time;
  // Written only when it is not the default, so that a step run's file reads as before.
  if (c.method == chem::Method::irt) j["run"]["method"] = "irt";
  OJ times = OJ::array();
  for (const double t : c.report_times) times.push_back(ps_of_seconds(t));
  j["output"]["report_times_ps"] = times;
  if (c.energy_per_trial_eV) j["output"]["energy_per_trial_eV"] = *c.energy_per_trial_eV;

  OJ& ch = j["chemistry"];
  ch["contact"] = c.path_contact ? "path" : "step-end";
  // One key holds either a word or a number. The relative permittivity appears only for the
  // constant kind, and a number is also how the reader recognises that kind.
  switch (c.medium.permittivity) {
    case chem::Permittivity::time_dependent: ch["medium"]["permittivity"] = "time-dependent"; break;
    case chem::Permittivity::constant: ch["medium"]["permittivity"] = c.medium.relative_permittivity; break;
    case chem::Permittivity::none: ch["medium"]["permittivity"] = "none"; break;
  }
  ch["medium"]["thermal_energy_J"] = c.medium.thermal_energy;
  ch["stepping"]["first_time_ps"] = ps_of_seconds(c.stepping.first_time);
  ch["stepping"]["min_step_ps"] = ps_of_seconds(c.stepping.min_step);
  ch["stepping"]["max_step_ps"] = ps_of_seconds(c.stepping.max_step);
  ch["stepping"]["growth"] = c.stepping.growth;
  ch["stepping"]["fixed"] = c.stepping.fixed;
  // Written only when set, so that a chemistry without it reads as before.
  if (c.stepping.coulomb_energy_kT != 0.0) ch["stepping"]["coulomb_energy_kT"] = c.stepping.coulomb_energy_kT;
  ch["species"] = OJ::array();
  for (const chem::Species& s : c.species) {
    OJ e;
    e["name"] = s.name;
    e["diffusion_m2_per_s"] = s.diffusion;
    e["charge"] = s.charge;
    ch["species"].push_back(e);
  }
  // A chemistry without solutes, or without events, is written as it was
  // before either existed.
  if (!c.solutes.empty()) {
    ch["solutes"] = OJ::array();
    for (const chem::Solute& s : c.solutes) {
      OJ e;
      e["name"] = s.name;
      e["concentration_M"] = s.concentration_M;
      // A charge that was not given stays out instead of turning into 0, so that reading the form
      // keeps the two cases apart.
      if (s.charge) e["charge"] = *s.charge;
      ch["solutes"].push_back(e);
    }
  }
  ch["reactions"] = OJ::array();
  for (const chem::PairReaction& r : c.reactions) ch["reactions"].push_back(reaction_json(c, r));
  ch["first_order"] = OJ::array();
  for (const chem::FirstOrder& f : c.first_order) {
    OJ e;
    e["species"] = c.species[static_cast<std::size_t>(f.species)].name;
    // A solute index below 0 marks a reaction without a solute. With one, the constant is written
    // and not f.rate, which already holds its product with the concentration; a changed
    // concentration_M then changes the rate when the form is read again.
    if (f.solute >= 0) {
      e["solute"] = c.solutes[static_cast<std::size_t>(f.solute)].name;
      e["rate_per_M_s"] = f.rate_per_M_s;
    } else {
      e["rate_per_s"] = f.rate;
    }
    e["products"] = names_of(c, f.products);
    e["region"] = region_text(c, f.region, f.target);
    ch["first_order"].push_back(e);
  }
  ch["targets"] = OJ::array();
  for (const chem::Target& t : c.targets) ch["targets"].push_back(target_json(c, t));
  ch["start"] = OJ::array();
  for (const chem::StartEntry& e : c.start) ch["start"].push_back(start_json(c, e));
  // The reader refuses this table when no start entry has events, so it is written under the same
  // test.
  if (c.has_events()) {
    const chem::Prechemistry& p = c.prechemistry;
    OJ& pj = ch["prechemistry"];
    pj["spur_energy_min_eV"] = p.spur_energy_min_eV;
    pj["spur_energy_max_eV"] = p.spur_energy_max_eV;
    pj["spur_site_radius_nm"] = nm_of_metres(p.spur_site_radius);
    pj["electron_energy_max_eV"] = p.electron_energy_max_eV;
    pj["hole_hop_rms_nm"] = nm_of_metres(p.hole_hop_rms);
    pj["molecular_spacing_nm"] = nm_of_metres(p.molecular_spacing);
    // Each pair is an energy in eV and a distance, so only the second number is converted.
    pj["thermalisation_low"] = OJ::array({p.thermalisation_low[0], nm_of_metres(p.thermalisation_low[1])});
    pj["thermalisation_high"] = OJ::array({p.thermalisation_high[0], nm_of_metres(p.thermalisation_high[1])});
    OJ y = OJ::object();
    // The yield at k belongs to the name at k in kInitialYieldNames. The reader pairs them in the
    // same way, so the order of that list and of the array must stay in step.
    for (std::size_t k = 0; k < p.initial_yields.size(); ++k) y[chem::kInitialYieldNames[k]] = p.initial_yields[k];
    pj["initial_yields_per_100eV"] = y;
  }
  return j;
}

// ---------------------------------------------------------------------------
// The reader.

namespace {

// Entries are counted from 1 in paths and messages: index 0 of the reactions is
// "chemistry.reactions[1]".
std::string entry_name(const std::string& list, std::size_t i) { return list + "[" + std::to_string(i + 1) + "]"; }

// Reads the tables under [chemistry] from either JSON type. The static methods work without the
// chemistry; the others look names up in it or fill it. Each returns an empty string on success
// and otherwise a message with the path of the key. An entry of a list is appended only once its
// own checks have passed, but a failed call can leave earlier entries behind, so the caller has to
// drop the chemistry on a message.
template <class J>
class FormReader {
 public:
  // Keeps a reference, so the chemistry has to outlive the reader and is filled in place.
  explicit FormReader(Chemistry& c) : c_(c) {}

  // Refuses any key of obj not in known, naming the nearest known one.
  static std::string only_keys(const J& obj, const std::string& path, const std::vector<std::string>& known) {
    // Has to come before the loop: an array can be iterated too, but its iterator throws when
    // asked for a key.
    if (!obj.is_object()) return path + ": a table of keys, not a value";
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (std::find(known.begin(), known.end(), it.key()) != known.end()) continue;
      return "unknown key \"" + path + "." + it.key() + "\" (nearest known key: " + path + "." +
             chem::nearest_of(it.key(), known) + ")";
    }
    return {};
  }

  static std::string shown(const J& v) {
    // A long value is cut to 57 characters and three dots, so a message quotes at most 60.
    std::string s = v.dump();
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
  }

  // A finite number; *out untouched when the key is left out.
  static std::string real(const J& obj, const std::string& path, const char* key, double& out, bool required) {
    if (!obj.contains(key)) return required ? path + "." + key + ": missing (the entry needs it)" : std::string();
    const J& v = obj.at(key);
    // Whole numbers pass as well: 5 is read as 5.0. Text such as "5" does not.
    if (!v.is_number()) return path + "." + key + ": " + shown(v) + " is not a number";
    const double d = v.template get<double>();
    if (!std::isfinite(d)) return path + "." + key + ": not a finite number";
    out = d;
    return {};
  }

  // The sign is tested on what out holds after the reading, so for a key left out the caller's
  // starting value is tested too. When the test fails, out already holds the refused number.
  static std::string non_negative(const J& obj, const std::string& path, const char* key, double& out, bool required,
                                  const char* what) {
    if (std::string e = real(obj, path, key, out, required); !e.empty()) return e;
    if (out < 0.0) return path + "." + key + ": " + shortest_text(out) + " is negative: " + what;
    return {};
  }

  // Reads first and tests afterwards, as non_negative does, with the starting value included; here
  // 0 is refused as well.
  static std::string positive(const J& obj, const std::string& path, const char* key, double& out, bool required,
                              const char* what) {
    if (std::string e = real(obj, path, key, out, required); !e.empty()) return e;
    if (!(out > 0.0)) return path + "." + key + ": " + shortest_text(out) + " is not above 0: " + what;
    return {};
  }

  // Only a JSON integer is taken, so 3 passes and 3.0 does not. Both bounds are allowed values,
  // and out changes only on success. hi must not be negative, because it is cast to an unsigned
  // number for the first comparison.
  static std::string whole(const J& obj, const std::string& path, const char* key, int64_t& out, bool required,
                           int64_t lo, int64_t hi) {
    if (!obj.contains(key)) return required ? path + "." + key + ": missing (the entry needs it)" : std::string();
    const J& v = obj.at(key);
    if (!v.is_number_integer()) return path + "." + key + ": " + shown(v) + " is not a whole number";
    // Has to come before the conversion to int64_t: 18446744073709551615 would turn into -1 there
    // and pass as a charge between -10 and 10.
    if (v.is_number_unsigned() && v.template get<uint64_t>() > static_cast<uint64_t>(hi)) {
      return path + "." + key + ": " + shown(v) + " is above " + std::to_string(hi);
    }
    const int64_t i = v.template get<int64_t>();
    if (i < lo) return path + "." + key + ": " + std::to_string(i) + " is below " + std::to_string(lo);
    if (i > hi) return path + "." + key + ": " + std::to_string(i) + " is above " + std::to_string(hi);
    out = i;
    return {};
  }

  // An empty string counts as given and passes; where a file name is needed, start() tests for it
  // afterwards.
  static std::string text(const J& obj, const std::string& path, const char* key, std::string& out, bool required) {
    if (!obj.contains(key)) return required ? path + "." + key + ": missing (the entry needs it)" : std::string();
    const J& v = obj.at(key);
    if (!v.is_string()) return path + "." + key + ": " + shown(v) + " is not a string";
    out = v.template get<std::string>();
    return {};
  }

  // [x, y, z] in nm, into m.
  static std::string nm_point(const J& obj, const std::string& path, const char* key, std::array<double, 3>& out,
                              bool required) {
    if (!obj.contains(key)) return required ? path + "." + key + ": missing (the entry needs it)" : std::string();
    const J& v = obj.at(key);
    if (!v.is_array() || v.size() != 3) return path + "." + key + ": " + shown(v) + " is not [x, y, z]";
    for (std::size_t k = 0; k < 3; ++k) {
      if (!v[k].is_number() || !std::isfinite(v[k].template get<double>())) {
        return path + "." + key + ": " + shown(v) + " is not [x, y, z] of finite numbers";
      }
      // Coordinates ahead of a bad one are already stored when the message is returned. That has
      // no effect on the caller's model, since read_form drops the whole chemistry on a message.
      out[k] = metres_of_nm(v[k].template get<double>());
    }
    return {};
  }

  // Finds the name among the species read so far, so the species' table has to be complete before
  // any table that refers to it. On an unknown name out is left negative and must not be used as
  // an index.
  std::string species_index(const J& v, const std::string& path, int32_t& out) const {
    if (!v.is_string()) return path + ": " + shown(v) + " is not the name of a species";
    const std::string name = v.template get<std::string>();
    out = c_.species_index(name);
    if (out < 0) {
      return path + ": unknown species \"" + name + "\" (the species: " + chem::species_list(c_.species) + ")";
    }
    return {};
  }

  // Order and repeats are kept: [oh, oh] with oh at index 1 gives {1, 1}, two particles of one
  // species. An optional key left out and an empty list both give an empty out, and clearing it
  // first removes what an earlier use left there.
  std::string names(const J& obj, const std::string& path, const char* key, std::vector<int32_t>& out,
                    bool required) const {
    out.clear();
    if (!obj.contains(key)) return required ? path + "." + key + ": missing (the entry needs it)" : std::string();
    const J& v = obj.at(key);
    if (!v.is_array()) return path + "." + key + ": " + shown(v) + " is not a list of species' names";
    for (std::size_t i = 0; i < v.size(); ++i) {
      int32_t s = 0;
      if (std::string e = species_index(v[i], path + "." + key, s); !e.empty()) return e;
      out.push_back(s);
    }
    return {};
  }

  // Without the key the region is everywhere. Names are looked up among the targets read so far,
  // which is why the targets come before the tables with a region. target is an index for
  // inside_target and -1 otherwise. The fixed words are compared first, so they win over a target
  // of the same name.
  std::string region(const J& obj, const std::string& path, chem::Region& region, int32_t& target) const {
    region = chem::Region::everywhere;
    target = -1;
    std::string w = "everywhere";
    if (std::string e = text(obj, path, "region", w, false); !e.empty()) return e;
    if (w == "everywhere") return {};
    // The comma sets the region first and then yields the empty message of success.
    if (w == "outside-targets") return region = chem::Region::outside_targets, std::string();
    for (std::size_t t = 0; t < c_.targets.size(); ++t) {
      if (c_.targets[t].name == w) {
        region = chem::Region::inside_target;
        target = static_cast<int32_t>(t);
        return {};
      }
    }
    std::string names;
    // Every name is added with a comma and a space in front, and substr(2) below cuts the first
    // pair off.
    for (const chem::Target& t : c_.targets) names += ", \"" + t.name + "\"";
    return path + ".region: \"" + w + "\" is not \"everywhere\", \"outside-targets\" or the name of a target" +
           (names.empty() ? " (the chemistry has none)" : " (" + names.substr(2) + ")");
  }

  // Appends the species in the order of the list, and the place where each lands is the index that
  // all later tables store. A species' name is checked before its other keys, because their
  // messages carry it in the path.
  std::string species(const J& list) {
    const std::string path = "chemistry.species";
    if (!list.is_array()) return path + ": a table of species ([chemistry.species.NAME])";
    if (list.empty()) return path + ": a chemistry has at least one species ([chemistry.species.NAME])";
    for (const J& s : list) {
      std::string name;
      if (!s.is_object() || !s.contains("name") || !s.at("name").is_string()) return path + ": a species without a name";
      name = s.at("name").template get<std::string>();
      const std::string at = path + "." + name;
      if (std::string e = chem::name_problem(name); !e.empty()) return at + ": " + e;
      // Compared with those already appended, so it is the later of two equal names that is
      // refused. Names must be unique because they are the only way in which other tables refer to
      // a species.
      if (c_.species_index(name) >= 0) return at + ": a second species of that name";
      if (std::string e = only_keys(s, at, {"name", "diffusion_m2_per_s", "charge"}); !e.empty()) return e;
      chem::Species sp;
      sp.name = name;
      if (std::string e = non_negative(s, at, "diffusion_m2_per_s", sp.diffusion, true,
                                       "a diffusion coefficient cannot be negative");
          !e.empty()) {
        return e;
      }
      // A species without a charge is neutral: whole leaves q at 0 when the key is missing.
      int64_t q = 0;
      if (std::string e = whole(s, at, "charge", q, false, -10, 10); !e.empty()) return e;
      sp.charge = static_cast<int32_t>(q);
      c_.species.push_back(sp);
    }
    return {};
  }

  // [chemistry.solutes.NAME] tables, as a list with their names.
  std::string solutes(const J& list) {
    const std::string path = "chemistry.solutes";
    // An empty list is accepted here, whereas the species need at least one entry.
    if (!list.is_array()) return path + ": a table of solutes ([chemistry.solutes.NAME])";
    for (const J& s : list) {
      if (!s.is_object() || !s.contains("name") || !s.at("name").is_string()) return path + ": a solute without a name";
      const std::string name = s.at("name").template get<std::string>();
      const std::string at = path + "." + name;
      if (std::string e = chem::name_problem(name); !e.empty()) return at + ": " + e;
      if (c_.solute_index(name) >= 0) return at + ": a second solute of that name";
      if (std::string e = only_keys(s, at, {"name", "concentration_M", "charge"}); !e.empty()) return e;
      chem::Solute out;
      out.name = name;
      if (std::string e = non_negative(s, at, "concentration_M", out.concentration_M, true,
                                       "a concentration cannot be negative");
          !e.empty()) {
        return e;
      }
      // The charge is set only when the key is there, so a solute without one stays distinct from
      // one with charge 0. The writer makes the same distinction.
      if (s.contains("charge")) {
        int64_t q = 0;
        if (std::string e = whole(s, at, "charge", q, true, -10, 10); !e.empty()) return e;
        out.charge = static_cast<int32_t>(q);
      }
      c_.solutes.push_back(out);
    }
    return {};
  }

  // [chemistry.prechemistry]: the parameters of the pre-chemical stage.
  std::string prechemistry(const J& t) {
    const std::string at = "chemistry.prechemistry";
    if (std::string e = only_keys(t, at,
                                  {"spur_energy_min_eV", "spur_energy_max_eV", "spur_site_radius_nm",
                                   "electron_energy_max_eV", "hole_hop_rms_nm", "molecular_spacing_nm",
                                   "thermalisation_low", "thermalisation_high", "initial_yields_per_100eV"});
        !e.empty()) {
      return e;
    }
    // p is filled in place, so a key left out keeps the value with which Prechemistry starts.
    chem::Prechemistry& p = c_.prechemistry;
    double v = 0.0;
    if (std::string e = positive(t, at, "spur_energy_min_eV", p.spur_energy_min_eV, false, "an energy must be above 0");
        !e.empty()) {
      return e;
    }
    if (std::string e = positive(t, at, "spur_energy_max_eV", p.spur_energy_max_eV, false, "an energy must be above 0");
        !e.empty()) {
      return e;
    }
    // Compared after both have been read, so a single given bound is still held against the
    // default of the other. Equal bounds are allowed.
    if (!(p.spur_energy_max_eV >= p.spur_energy_min_eV)) {
      return at + ".spur_energy_max_eV: " + shortest_text(p.spur_energy_max_eV) + " eV is below spur_energy_min_eV (" +
             shortest_text(p.spur_energy_min_eV) + " eV)";
    }
    // Reads into v in nm and converts afterwards. An absent key returns before that, which leaves
    // out at its default in metres; without this early return, v from an earlier key would be
    // stored over it.
    const auto length = [&](const char* key, double& out, bool zero_allowed) -> std::string {
      if (!t.contains(key)) return {};
      if (std::string e = zero_allowed ? non_negative(t, at, key, v, true, "a length cannot be negative")
                                       : positive(t, at, key, v, true, "a length must be above 0");
          !e.empty()) {
        return e;
      }
      out = metres_of_nm(v);
      return {};
    };
    if (std::string e = length("spur_site_radius_nm", p.spur_site_radius, true); !e.empty()) return e;
    if (std::string e = positive(t, at, "electron_energy_max_eV", p.electron_energy_max_eV, false,
                                 "an energy must be above 0");
        !e.empty()) {
      return e;
    }
    if (std::string e = length("hole_hop_rms_nm", p.hole_hop_rms, true); !e.empty()) return e;
    if (std::string e = length("molecular_spacing_nm", p.molecular_spacing, false); !e.empty()) return e;
    // Both keys hold an energy and a distance and share one check; only the array that is filled
    // differs.
    for (const char* key : {"thermalisation_low", "thermalisation_high"}) {
      if (!t.contains(key)) continue;
      const J& a = t.at(key);
      std::array<double, 2>& out = std::string(key) == "thermalisation_low" ? p.thermalisation_low : p.thermalisation_high;
      // The order matters: the size is tested before the items are touched, and the type before
      // get, which throws on a string. The last two tests refuse infinity, which is above 0.
      if (!a.is_array() || a.size() != 2 || !a[0].is_number() || !a[1].is_number() ||
          !(a[0].template get<double>() > 0.0) || !(a[1].template get<double>() > 0.0) ||
          !std::isfinite(a[0].template get<double>()) || !std::isfinite(a[1].template get<double>())) {
        return at + "." + key + ": " + shown(a) + " is not [energy in eV, distance in nm], both above 0";
      }
      out = {a[0].template get<double>(), metres_of_nm(a[1].template get<double>())};
    }
    // Tested even when neither key is given, on whatever p holds by then. The exponent of a power
    // law through two points is a ratio of logarithms, and equal energies would make its divisor
    // log(1) = 0.
    if (!(p.thermalisation_high[0] != p.thermalisation_low[0])) {
      return at + ".thermalisation_high: its energy is thermalisation_low's: a power law needs two energies";
    }
    if (t.contains("initial_yields_per_100eV")) {
      const J& y = t.at("initial_yields_per_100eV");
      const std::string yk = at + ".initial_yields_per_100eV";
      std::vector<std::string> known(chem::kInitialYieldNames.begin(), chem::kInitialYieldNames.end());
      if (std::string e = only_keys(y, yk, known); !e.empty()) return e;
      // Walks the known names rather than the given ones, so a yield left out keeps its default
      // and the position k fits the array without a search.
      for (std::size_t k = 0; k < chem::kInitialYieldNames.size(); ++k) {
        if (std::string e = non_negative(y, yk, chem::kInitialYieldNames[k], p.initial_yields[k], false,
                                         "a yield cannot be negative");
            !e.empty()) {
          return e;
        }
      }
    }
    return {};
  }

  // A table of species' names to numbers ({ electron = 100 }) into a value per species.
  std::string per_species(const J& obj, const std::string& path, const char* key, std::vector<double>& out,
                          double fallback, bool positive_only) const {
    // Every species gets the fallback first, so out can be indexed by species whatever the table
    // holds. With electron and oh as species, { electron = 100 } and a fallback of 1 give {100,
    // 1}.
    out.assign(c_.species.size(), fallback);
    if (!obj.contains(key)) return {};
    const J& t = obj.at(key);
    const std::string at = path + "." + key;
    if (!t.is_object()) return at + ": " + shown(t) + " is not a table of species ({ NAME = value })";
    for (auto it = t.begin(); it != t.end(); ++it) {
      int32_t s = 0;
      // species_index takes a JSON value, so the key is wrapped as a JSON string to look it up.
      if (std::string e = species_index(J(it.key()), at, s); !e.empty()) return e;
      const std::string k = at + "." + it.key();
      if (!it->is_number() || !std::isfinite(it->template get<double>())) return k + ": " + shown(*it) + " is not a number";
      const double v = it->template get<double>();
      // positive_only tells the two uses apart: a slowing must be above 0, while a rate may be 0.
      if (positive_only && !(v > 0.0)) return k + ": " + shortest_text(v) + " is not above 0: the diffusion inside is divided by it";
      if (!positive_only && v < 0.0) return k + ": " + shortest_text(v) + " is negative: a rate constant cannot be negative";
      out[static_cast<std::size_t>(s)] = v;
    }
    return {};
  }

  // Shared by a target written out in full and by the cylinders of a target file. The slowing
  // falls back to 1, which leaves the diffusion unchanged as a divisor, and the rate to 0.
  // target_json leaves out exactly these values, so a changed fallback has to be changed there
  // too.
  std::string target_extras(const J& t, const std::string& at, chem::Target& out) const {
    if (std::string e = per_species(t, at, "slowing", out.slowing, 1.0, true); !e.empty()) return e;
    if (std::string e = per_species(t, at, "rate_per_s", out.rate, 0.0, false); !e.empty()) return e;
    // One list for each species, empty for those that the table does not name.
    out.products.assign(c_.species.size(), {});
    if (t.contains("products")) {
      const J& p = t.at("products");
      const std::string pk = at + ".products";
      if (!p.is_object()) return pk + ": " + shown(p) + " is not a table of species ({ NAME = [products] })";
      for (auto it = p.begin(); it != p.end(); ++it) {
        int32_t s = 0;
        if (std::string e = species_index(J(it.key()), pk, s); !e.empty()) return e;
        // names looks a key up in an object, so the single list is put into a small object under
        // its species' name. Messages then carry the path with that name at its end.
        J holder = J::object();
        holder[it.key()] = *it;
        if (std::string e = names(holder, pk, it.key().c_str(), out.products[static_cast<std::size_t>(s)], true);
            !e.empty()) {
          return e;
        }
      }
    }
    return {};
  }

  // An entry is read as one cylinder or, with a file key, as one target for each row of that file.
  // The targets get their indices in the order of reading, and regions refer to these indices
  // later.
  std::string targets(const J& list) {
    if (!list.is_array()) return "chemistry.targets: a list of entries ([[chemistry.targets]])";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const J& t = list[i];
      const std::string at = entry_name("chemistry.targets", i);
      chem::Target proto;
      std::string name;
      if (std::string e = text(t, at, "name", name, true); !e.empty()) return e;
      if (std::string e = chem::name_problem(name); !e.empty()) return at + ".name: " + e;
      if (t.contains("file")) {
        if (std::string e = only_keys(t, at, {"name", "file", "slowing", "rate_per_s", "products"}); !e.empty()) {
          return e + " (a target file gives the cylinders' shapes)";
        }
        std::string file;
        if (std::string e = text(t, at, "file", file, true); !e.empty()) return e;
        std::vector<chem::CylinderRow> rows;
        if (std::string e = chem::read_target_file(file, rows); !e.empty()) return at + ".file: " + e;
        // Read once into proto, which is then copied for each row, so all cylinders of one file
        // share their slowing, rates and products.
        if (std::string e = target_extras(t, at, proto); !e.empty()) return e;
        for (std::size_t k = 0; k < rows.size(); ++k) {
          chem::Target one = proto;
          // A row without a name takes the entry's name and its row number, counted from 1 over
          // all rows: in an entry "rods" whose first row has its own name, the second becomes
          // "rods-2".
          one.name = rows[k].name.empty() ? name + "-" + std::to_string(k + 1) : rows[k].name;
          one.shape = rows[k].shape;
          if (std::string e = add_target(one, at); !e.empty()) return e;
        }
        continue;
      }
      if (std::string e = only_keys(t, at,
                                    {"name", "centre_nm", "axis", "radius_nm", "half_length_nm", "slowing",
                                     "rate_per_s", "products"});
          !e.empty()) {
        return e;
      }
      proto.name = name;
      if (std::string e = nm_point(t, at, "centre_nm", proto.shape.centre, false); !e.empty()) return e;
      // Without the key the axis with which a Target starts is kept as it is.
      if (t.contains("axis")) {
        const J& a = t.at("axis");
        if (!a.is_array() || a.size() != 3) return at + ".axis: " + shown(a) + " is not [x, y, z]";
        for (std::size_t k = 0; k < 3; ++k) {
          if (!a[k].is_number()) return at + ".axis: " + shown(a) + " is not [x, y, z] of numbers";
          proto.shape.axis[k] = a[k].template get<double>();
        }
        // The direction alone counts: [0, 0, 2] is stored as [0, 0, 1]. The geometry tests rely on
        // this unit length, and [0, 0, 0] is refused.
        if (std::string e = chem::unit_axis(proto.shape.axis); !e.empty()) return at + ".axis: " + e;
      }
      double v = 0.0;
      if (std::string e = positive(t, at, "radius_nm", v, true, "a radius must be above 0"); !e.empty()) return e;
      proto.shape.radius = metres_of_nm(v);
      if (std::string e = positive(t, at, "half_length_nm", v, true, "a length must be above 0"); !e.empty()) return e;
      proto.shape.half_length = metres_of_nm(v);
      if (std::string e = target_extras(t, at, proto); !e.empty()) return e;
      if (std::string e = add_target(proto, at); !e.empty()) return e;
    }
    return {};
  }

  // Names have to be unique over written targets and file rows alike, since region() finds a
  // target by its name and stops at the first match.
  std::string add_target(const chem::Target& t, const std::string& at) {
    for (const chem::Target& other : c_.targets) {
      if (other.name == t.name) return at + ": a second target named \"" + t.name + "\"";
    }
    c_.targets.push_back(t);
    return {};
  }

  // The kind decides which keys an entry needs and which it must not have. Only what was given is
  // stored here; what follows from a rate is left to derive_rates at the end of the reading.
  std::string reactions(const J& list) {
    if (!list.is_array()) return "chemistry.reactions: a list of entries ([[chemistry.reactions]])";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const J& r = list[i];
      const std::string at = entry_name("chemistry.reactions", i);
      if (std::string e = only_keys(r, at,
                                    {"reactants", "products", "radius_nm", "probability", "rate_per_M_s", "kind",
                                     "diffusion_rate_per_M_s", "release_margin_nm"});
          !e.empty()) {
        return e;
      }
      chem::PairReaction out;
      std::vector<int32_t> reactants;
      if (std::string e = names(r, at, "reactants", reactants, true); !e.empty()) return e;
      if (reactants.size() != 2) {
        return at + ".reactants: " + std::to_string(reactants.size()) +
               " names where a pair reaction has two (the same name twice for two of one species)";
      }
      // The smaller index goes first, so the order in which the two are written makes no
      // difference. With electron at 0 and oh at 1, [oh, electron] is stored as {0, 1} and written
      // back as electron, oh.
      out.reactants = {std::min(reactants[0], reactants[1]), std::max(reactants[0], reactants[1])};
      if (std::string e = names(r, at, "products", out.products, false); !e.empty()) return e;
      double margin_nm = 0.0;
      // Without the key the margin with which a PairReaction starts is kept; a given 0 is stored
      // as 0.
      if (r.contains("release_margin_nm")) {
        if (std::string e = non_negative(r, at, "release_margin_nm", margin_nm, true,
                                         "a negative margin would end an encounter inside the contact radius");
            !e.empty()) {
          return e;
        }
        out.release_margin = metres_of_nm(margin_nm);
      }
      std::string kind = "contact";
      if (std::string e = text(r, at, "kind", kind, false); !e.empty()) return e;
      const bool has_rate = r.contains("rate_per_M_s");
      // Without this test a rate with no kind would be taken as a contact reaction, the default,
      // and its message would not say which key is missing.
      if (!r.contains("kind") && has_rate) {
        return at + ".kind: missing: a rate_per_M_s needs kind = \"diffusion-controlled\" or "
               "\"partially-diffusion-controlled\"";
      }
      double v = 0.0;
      if (kind == "contact") {
        if (has_rate || r.contains("diffusion_rate_per_M_s")) {
          return at + ": a rate goes with kind = \"diffusion-controlled\" or \"partially-diffusion-controlled\", "
                 "a radius_nm and a probability with neither";
        }
        if (!r.contains("radius_nm") || !r.contains("probability")) {
          return at + ": give either radius_nm and probability, or rate_per_M_s and kind";
        }
        if (std::string e = positive(r, at, "radius_nm", v, true, "a contact radius must be above 0"); !e.empty()) return e;
        out.radius = metres_of_nm(v);
        // real tests only that the number is finite, so the range is tested after it; 0 and 1
        // themselves pass.
        if (std::string e = real(r, at, "probability", out.probability, true); !e.empty()) return e;
        if (!(out.probability >= 0.0 && out.probability <= 1.0)) {
          return at + ".probability: " + shortest_text(out.probability) + " is outside 0..1: a probability lies in 0..1";
        }
      } else if (kind == "diffusion-controlled" || kind == "partially-diffusion-controlled") {
        const bool partial = kind == "partially-diffusion-controlled";
        out.kind = partial ? chem::RateKind::partially_diffusion_controlled : chem::RateKind::diffusion_controlled;
        if (r.contains("probability")) {
          return at + ".probability: a " + kind + " reaction's probability follows from its rate (leave it out)";
        }
        if (std::string e = non_negative(r, at, "rate_per_M_s", out.rate_per_M_s, true,
                                         "a rate constant cannot be negative");
            !e.empty()) {
          return e;
        }
        if (!partial && (r.contains("radius_nm") || r.contains("diffusion_rate_per_M_s"))) {
          return at + ": a diffusion-controlled reaction's radius follows from its rate (leave out " +
                 std::string(r.contains("radius_nm") ? "radius_nm" : "diffusion_rate_per_M_s") + ")";
        }
        if (partial) {
          // Two equal answers mean that both keys are there or neither is, so one comparison
          // refuses both cases.
          if (r.contains("radius_nm") == r.contains("diffusion_rate_per_M_s")) {
            return at + ": a partially diffusion-controlled reaction takes its contact radius from radius_nm or "
                   "from diffusion_rate_per_M_s, one of them";
          }
          if (r.contains("radius_nm")) {
            if (std::string e = positive(r, at, "radius_nm", v, true, "a contact radius must be above 0"); !e.empty()) {
              return e;
            }
            out.radius = metres_of_nm(v);
          } else if (std::string e = positive(r, at, "diffusion_rate_per_M_s", out.diffusion_rate_per_M_s, true,
                                              "a diffusion-limited rate must be above 0");
                     !e.empty()) {
            return e;
          }
        }
      } else {
        return at + ".kind: \"" + kind + "\" is not \"diffusion-controlled\" or \"partially-diffusion-controlled\"";
      }
      c_.reactions.push_back(out);
    }
    return {};
  }

  // An entry gives its rate per second directly or, with a solute, as a constant per M and s.
  // Solutes and targets are looked up by name here, so both have to be read before this list.
  std::string first_order(const J& list) {
    if (!list.is_array()) return "chemistry.first_order: a list of entries ([[chemistry.first_order]])";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const J& f = list[i];
      const std::string at = entry_name("chemistry.first_order", i);
      if (std::string e = only_keys(f, at, {"species", "rate_per_s", "solute", "rate_per_M_s", "products", "region"});
          !e.empty()) {
        return e;
      }
      chem::FirstOrder out;
      if (!f.contains("species")) return at + ".species: missing (the entry needs it)";
      if (std::string e = species_index(f.at("species"), at + ".species", out.species); !e.empty()) return e;
      // Either key alone marks a reaction with a solute, so an entry with half of the pair gets a
      // message about the missing half.
      if (f.contains("solute") || f.contains("rate_per_M_s")) {
        // A reaction with a solute: k times the solute's concentration.
        if (f.contains("rate_per_s")) {
          return at + ": a rate_per_s, or a solute and its rate_per_M_s, not both (the rate of a solute's reaction is "
                 "rate_per_M_s times its concentration_M)";
        }
        if (!f.contains("solute")) return at + ".solute: missing: a rate_per_M_s is that of a reaction with a solute";
        if (!f.contains("rate_per_M_s")) {
          return at + ".rate_per_M_s: missing: a reaction with a solute is given by its rate constant (per M and s)";
        }
        const J& v = f.at("solute");
        if (!v.is_string()) return at + ".solute: " + shown(v) + " is not the name of a solute";
        out.solute = c_.solute_index(v.template get<std::string>());
        if (out.solute < 0) {
          std::string names;
          for (const chem::Solute& s : c_.solutes) names += (names.empty() ? "" : ", ") + s.name;
          return at + ".solute: unknown solute \"" + v.template get<std::string>() + "\" (the solutes: " +
                 (names.empty() ? "none; a solute is a table [chemistry.solutes.NAME]" : names) + ")";
        }
        if (std::string e = non_negative(f, at, "rate_per_M_s", out.rate_per_M_s, true,
                                         "a rate constant cannot be negative");
            !e.empty()) {
          return e;
        }
        // The constant times the concentration gives a rate per second: 1e10 per M and s at 0.001
        // M is 1e7 per s. rate_per_M_s is kept beside it because the writer puts that one out.
        out.rate = out.rate_per_M_s * c_.solutes[static_cast<std::size_t>(out.solute)].concentration_M;
      } else if (std::string e = non_negative(f, at, "rate_per_s", out.rate, true, "a rate constant cannot be negative");
                 !e.empty()) {
        return e;
      }
      if (std::string e = names(f, at, "products", out.products, false); !e.empty()) return e;
      if (std::string e = region(f, at, out.region, out.target); !e.empty()) return e;
      c_.first_order.push_back(out);
    }
    return {};
  }

  // The digest of a file an entry reads: the one the form holds, or the file's.
  static std::string digest(const J& s, const std::string& at, const std::string& file, std::string& out) {
    // A digest in the form is checked for its shape and taken over without opening the file.
    // Otherwise it is computed from the file, so a file that cannot be read ends the reading here.
    if (s.contains("digest")) {
      if (std::string e = text(s, at, "digest", out, true); !e.empty()) return e;
      // Only lower-case digits pass, so an upper-case A to F is refused.
      if (out.size() != 16 || out.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return at + ".digest: \"" + out + "\" is not a digest of 16 hex digits";
      }
      return {};
    }
    if (std::string e = chem::file_digest(file, out); !e.empty()) return at + ": cannot read the file " + e;
    return {};
  }

  // Finds the one key that says how an entry places its particles, reads the keys of that kind and
  // ends with the region that all kinds share. Entries name species and targets, so both have to
  // be read before.
  std::string start(const J& list) {
    if (!list.is_array()) return "chemistry.start: a list of entries ([[chemistry.start]])";
    if (list.empty()) return "chemistry.start: a chemistry starts with at least one entry ([[chemistry.start]])";
    const char* kinds[] = {"position_nm", "sphere_radius_nm", "gaussian_rms_nm", "file", "ion_pair", "events"};
    for (std::size_t i = 0; i < list.size(); ++i) {
      const J& s = list[i];
      const std::string at = entry_name("chemistry.start", i);
      if (!s.is_object()) return at + ": a table of keys, not a value";
      int given = 0;
      const char* which = nullptr;
      for (const char* k : kinds) {
        // An entry of events from a file names its file: "events" says the kind.
        if (s.contains(k) && !(std::string(k) == "file" && s.contains("events"))) {
          ++given;
          which = k;
        }
      }
      // Past this test exactly one key matched, so which is set and names the kind. With more than
      // one it would hold only the last match, but such an entry is refused here.
      if (given != 1) {
        return at + ": say where the particles start by one of position_nm, sphere_radius_nm, gaussian_rms_nm, "
               "file, ion_pair, events" +
               (given > 1 ? std::string(" (the entry gives ") + std::to_string(given) + ")" : "");
      }
      chem::StartEntry out;
      const std::string w = which;
      double v = 0.0;
      if (w == "position_nm" || w == "sphere_radius_nm" || w == "gaussian_rms_nm") {
        // A point takes neither a mean nor a centre_nm. For the other two, w itself is among the
        // allowed keys, so one call serves the sphere and the Gaussian.
        if (w == "position_nm") {
          if (std::string e = only_keys(s, at, {"species", "count", "position_nm", "region"}); !e.empty()) return e;
        } else if (std::string e = only_keys(s, at, {"species", "count", "mean", w, "centre_nm", "region"}); !e.empty()) {
          return e;
        }
        if (!s.contains("species")) return at + ".species: missing (the entry needs it)";
        if (std::string e = species_index(s.at("species"), at + ".species", out.species); !e.empty()) return e;
        if (w == "position_nm") {
          out.placement = chem::Placement::point;
          // A point without a count is one particle, and a count of 0 is allowed. The upper bound
          // is the largest int32_t, 2147483647.
          out.count = 1;
          if (std::string e = whole(s, at, "count", out.count, false, 0, std::numeric_limits<int32_t>::max());
              !e.empty()) {
            return e;
          }
          if (std::string e = nm_point(s, at, "position_nm", out.position, true); !e.empty()) return e;
        } else {
          out.placement = w == "sphere_radius_nm" ? chem::Placement::sphere : chem::Placement::gaussian;
          // Equal answers mean both keys or neither, as with the contact radius of a partially
          // diffusion-controlled reaction.
          if (s.contains("count") == s.contains("mean")) {
            return at + ": a sphere or a Gaussian places a count or a Poisson mean of particles, one of them";
          }
          if (s.contains("count")) {
            if (std::string e = whole(s, at, "count", out.count, true, 0, std::numeric_limits<int32_t>::max());
                !e.empty()) {
              return e;
            }
          } else {
            double mean = 0.0;
            if (std::string e = non_negative(s, at, "mean", mean, true, "a mean number cannot be negative"); !e.empty()) {
              return e;
            }
            // Setting the optional is what marks the entry as one with a mean; the writer then
            // leaves the count out, even for a mean of 0.
            out.mean = mean;
          }
          // v is in nm; the next line converts it and stores it as the radius or as the rms,
          // depending on the placement.
          if (std::string e = positive(s, at, w.c_str(), v, true, "a radius must be above 0"); !e.empty()) return e;
          (out.placement == chem::Placement::sphere ? out.radius : out.rms) = metres_of_nm(v);
          if (std::string e = nm_point(s, at, "centre_nm", out.centre, false); !e.empty()) return e;
        }
      } else if (w == "file") {
        // digest is allowed although a run file need not give it: the writer puts it into the
        // form, and that form has to be readable again.
        if (std::string e = only_keys(s, at, {"file", "energy_per_event_eV", "region", "digest"}); !e.empty()) return e;
        out.placement = chem::Placement::file;
        if (std::string e = text(s, at, "file", out.file, true); !e.empty()) return e;
        if (out.file.empty()) return at + ".file: an empty file name";
        if (s.contains("energy_per_event_eV")) {
          if (std::string e = positive(s, at, "energy_per_event_eV", v, true, "an energy must be above 0"); !e.empty()) {
            return e;
          }
          out.energy_per_event_eV = v;
        }
        if (std::string e = digest(s, at, out.file, out.file_digest); !e.empty()) return e;
      } else if (w == "events") {
        out.placement = chem::Placement::events;
        std::string from;
        if (std::string e = text(s, at, "events", from, true); !e.empty()) return e;
        // A file next to events = "spur" has passed the count of kinds above, so it is this list
        // of keys that refuses it.
        if (from == "spur") {
          if (std::string e = only_keys(s, at, {"events", "centre_nm", "region"}); !e.empty()) return e;
          out.events_from = chem::EventSource::spur;
          if (std::string e = nm_point(s, at, "centre_nm", out.centre, false); !e.empty()) return e;
        } else if (from == "file") {
          if (std::string e = only_keys(s, at, {"events", "file", "electron_energy_eV", "region", "digest"}); !e.empty()) {
            return e;
          }
          out.events_from = chem::EventSource::file;
          if (std::string e = text(s, at, "file", out.file, true); !e.empty()) return e;
          if (out.file.empty()) return at + ".file: an empty file name";
          // Not required: without the key the energy with which a StartEntry starts is kept, and
          // it is tested in the same way.
          if (std::string e = positive(s, at, "electron_energy_eV", out.electron_energy_eV, false,
                                       "an electron's energy must be above 0");
              !e.empty()) {
            return e;
          }
          if (std::string e = digest(s, at, out.file, out.file_digest); !e.empty()) return e;
        } else {
          return at + ".events: \"" + from + "\" is not \"spur\" (one sampled low-LET spur a trial) or \"file\" (the "
                 "events of a track-structure code's file)";
        }
      } else {
        // The only kind left: exactly one key matched above, and the branches before this one deal
        // with the other five.
        if (std::string e = only_keys(s, at,
                                      {"ion_pair", "centre_nm", "distance_mode", "fixed_radius_nm",
                                       "contact_distance_nm", "table_file", "region", "digest"});
            !e.empty()) {
          return e;
        }
        out.placement = chem::Placement::ion_pair;
        std::vector<int32_t> three;
        if (std::string e = names(s, at, "ion_pair", three, true); !e.empty()) return e;
        // The place in the list gives each species its part: the electron first, OH second and
        // H3O+ third. The size is tested first, so that there are three items to compare.
        if (three.size() != 3 || three[0] == three[1] || three[0] == three[2] || three[1] == three[2]) {
          return at + ".ion_pair: the names of three species, the electron's, OH's and H3O+'s, all different";
        }
        out.ion_pair_species = {three[0], three[1], three[2]};
        if (std::string e = nm_point(s, at, "centre_nm", out.centre, false); !e.empty()) return e;
        // Starts from the entry's own mode, so a key left out keeps that default.
        int64_t mode = out.distance_mode;
        if (std::string e = whole(s, at, "distance_mode", mode, false, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
            !e.empty()) {
          return e;
        }
        // Modes outside 2 to 4 become 1 without a message: 0, -3 and 7 all give 1, and 1 is then
        // what the writer puts out.
        out.distance_mode = mode >= 2 && mode <= 4 ? static_cast<int32_t>(mode) : 1;
        // Presence is tested first because v is shared between keys; converting it without a new
        // reading would replace the default by an earlier value.
        if (s.contains("fixed_radius_nm")) {
          if (std::string e = positive(s, at, "fixed_radius_nm", v, true, "a radius must be above 0"); !e.empty()) {
            return e;
          }
          out.fixed_radius = metres_of_nm(v);
        }
        if (s.contains("contact_distance_nm")) {
          if (std::string e = non_negative(s, at, "contact_distance_nm", v, true, "a distance cannot be negative");
              !e.empty()) {
            return e;
          }
          out.contact_distance = metres_of_nm(v);
        }
        if (out.distance_mode == 4) {
          // Read as optional, so that a missing name reaches the next test and gets the same
          // message as an empty one.
          if (std::string e = text(s, at, "table_file", out.table_file, false); !e.empty()) return e;
          if (out.table_file.empty()) return at + ".table_file: distance mode 4 reads the table of initial distances it names";
          // The digest is that of the table, the one file that an ion pair can name. In the other
          // modes the branch below refuses both keys.
          if (std::string e = digest(s, at, out.table_file, out.file_digest); !e.empty()) return e;
        } else if (s.contains("table_file") || s.contains("digest")) {
          return at + "." + (s.contains("table_file") ? "table_file" : "digest") +
                 ": the table is read only with distance_mode 4";
        }
      }
      // Read for every kind of entry after its own keys. Without the key the entry's region is
      // everywhere.
      if (std::string e = region(s, at, out.region, out.target); !e.empty()) return e;
      c_.start.push_back(out);
    }
    return {};
  }

  std::string medium(const J& m) {
    const std::string at = "chemistry.medium";
    if (std::string e = only_keys(m, at, {"permittivity", "thermal_energy_J"}); !e.empty()) return e;
    // A word picks the kind and leaves the stored relative permittivity alone. A number picks the
    // constant kind and is stored with it: 80 passes, while 0 and below are refused.
    if (m.contains("permittivity")) {
      const J& p = m.at("permittivity");
      if (p.is_string() && p.template get<std::string>() == "time-dependent") {
        c_.medium.permittivity = chem::Permittivity::time_dependent;
      } else if (p.is_string() && p.template get<std::string>() == "none") {
        c_.medium.permittivity = chem::Permittivity::none;
      } else if (p.is_number() && std::isfinite(p.template get<double>())) {
        if (!(p.template get<double>() > 0.0)) {
          return at + ".permittivity: " + shortest_text(p.template get<double>()) +
                 " is not above 0: a relative permittivity must be above 0";
        }
        c_.medium.permittivity = chem::Permittivity::constant;
        c_.medium.relative_permittivity = p.template get<double>();
      } else {
        return at + ".permittivity: " + shown(p) + " is not \"time-dependent\", \"none\" or a finite number";
      }
    }
    // The last check of the table, so its message or empty string is the result. Without the key
    // the value already in the chemistry is tested.
    return positive(m, at, "thermal_energy_J", c_.medium.thermal_energy, false, "a thermal energy must be above 0");
  }

  std::string stepping(const J& s) {
    const std::string at = "chemistry.stepping";
    if (std::string e = only_keys(s, at, {"first_time_ps", "min_step_ps", "max_step_ps", "growth", "fixed", "coulomb_energy_kT"});
        !e.empty()) {
      return e;
    }
    double v = 0.0;
    // Each time is read in ps into v and stored in seconds only when its key is there; otherwise
    // the default stays. The start may be 0, whereas both step lengths below have to be above 0.
    if (s.contains("first_time_ps")) {
      if (std::string e = non_negative(s, at, "first_time_ps", v, true, "the species cannot start before the ionisation");
          !e.empty()) {
        return e;
      }
      c_.stepping.first_time = seconds_of_ps(v);
    }
    if (s.contains("min_step_ps")) {
      if (std::string e = positive(s, at, "min_step_ps", v, true, "a time step must be longer than 0"); !e.empty()) return e;
      c_.stepping.min_step = seconds_of_ps(v);
    }
    if (s.contains("max_step_ps")) {
      if (std::string e = positive(s, at, "max_step_ps", v, true, "a time step must be longer than 0"); !e.empty()) return e;
      c_.stepping.max_step = seconds_of_ps(v);
    }
    if (std::string e = real(s, at, "growth", c_.stepping.growth, false); !e.empty()) return e;
    // A growth of exactly 1 passes. The test also covers the default when the key is left out.
    if (!(c_.stepping.growth >= 1.0)) {
      return at + ".growth: " + shortest_text(c_.stepping.growth) + " is below 1: a step may grow, never shrink, by it";
    }
    if (s.contains("fixed")) {
      // Only a JSON boolean is taken; 1 or the text "true" is refused.
      if (!s.at("fixed").is_boolean()) return at + ".fixed: " + shown(s.at("fixed")) + " is not true or false";
      c_.stepping.fixed = s.at("fixed").template get<bool>();
    }
    return non_negative(s, at, "coulomb_energy_kT", c_.stepping.coulomb_energy_kT, false,
                        "a change of energy cannot be negative (0: no bound)");
  }

 private:
  // Also read while it is being filled: the species, targets and solutes stored so far answer the
  // lookups by name.
  Chemistry& c_;
};

// A JSON value as the value of a key of the model (run.trials, run.seed).
template <class J>
std::optional<KeyValue> key_value(const J& v) {
  if (v.is_boolean()) return KeyValue{v.template get<bool>()};
  // Has to come before the test for an integer, which the library answers with yes for unsigned
  // numbers too; the large ones would then miss the text branch. A list, a table or null matches
  // no test and gives nothing.
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    // A cast to int64_t would make such a number negative, so it goes on as decimal text, the form
    // in which chemistry_json writes a large seed.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return KeyValue{std::to_string(u)};
    return KeyValue{static_cast<int64_t>(u)};
  }
  if (v.is_number_integer()) return KeyValue{v.template get<int64_t>()};
  if (v.is_number_float()) return KeyValue{v.template get<double>()};
  if (v.is_string()) return KeyValue{v.template get<std::string>()};
  return std::nullopt;
}

// What is said of a key of the three-particle model in a chemistry.
std::string three_particle_key(const std::string& key) {
  // Used only for a key that find_model_key has found, which tells a key of the other model apart
  // from a misspelt one.
  return key + ": a key of the three-particle model, which a chemistry does not read (a chemistry's keys: "
         "run.trials, run.seed, run.streams, run.end_time_s, output.report_times_ps, output.energy_per_trial_eV "
         "and the tables under [chemistry]; docs/CHEMISTRY.md)";
}

// Checks the names at the top, then reads [run], [output] and the tables under [chemistry] in a
// fixed order. All of it goes into the local out and c, so a message at any step leaves m as it
// was.
template <class J>
std::string read_form(const J& j, Model& m) {
  if (!j.is_object()) return "the chemistry is not a table of keys";
  // Done before anything is read, so a run file of the three-particle model is told about its own
  // keys and not about a missing key of a chemistry.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k == "base") {
      return "base: a chemistry names no base variant: its run file holds [run], [output] and [chemistry] (a file "
             "with base = ... is the three-particle model's)";
    }
    if (k != "run" && k != "output" && k != "chemistry") {
      std::string inner = k;
      // Model keys are dotted, so a table is judged by its first key: a table [a] that starts with
      // b is looked up as a.b. Further keys in it are not looked at, as the first one already
      // gives the message.
      if (it->is_object() && !it->empty()) inner += "." + it->begin().key();
      if (find_model_key(inner) != nullptr) return three_particle_key(inner);
      return "unknown key \"" + inner + "\" (a chemistry's keys are in [run], [output] and the tables under "
             "[chemistry]; docs/CHEMISTRY.md)";
    }
  }
  // The model starts as the kFar variant. Only its run settings and its chemistry are changed
  // below; the other values stay those of that variant.
  Model out = Model::for_variant(kFar);
  out.run.streams = Streams::per_trial;
  Chemistry c;
  // The times are appended one by one further down, so those with which a fresh Chemistry may
  // start have to go first.
  c.report_times.clear();

  // [run]: the trials, the streams and the end.
  if (!j.contains("run") || !j.at("run").is_object() || !j.at("run").contains("trials")) {
    return "run.trials: missing: a chemistry names the number of its trials";
  }
  const J& run = j.at("run");
  for (auto it = run.begin(); it != run.end(); ++it) {
    const std::string key = "run." + it.key();
    // The end time and the method are stored in the Chemistry, so they are taken here, before the
    // keys that go to the model's own run settings.
    if (it.key() == "end_time_s") {
      if (std::string e = FormReader<J>::positive(run, "run", "end_time_s", c.end_time, true,
                                                  "a trial must end after the ionisation");
          !e.empty()) {
        return e;
      }
      continue;
    }
    if (it.key() == "method") {
      const std::optional<KeyValue> v = key_value(*it);
      // A value that is not text leaves w null, so a number or true gets the same refusal as an
      // unknown word.
      const std::string* w = v ? std::get_if<std::string>(&v->v) : nullptr;
      if (w != nullptr && *w == "step") {
        c.method = chem::Method::step;
      } else if (w != nullptr && *w == "irt") {
        c.method = chem::Method::irt;
      } else {
        return key + ": " + FormReader<J>::shown(*it) + " is not \"step\" or \"irt\"";
      }
      continue;
    }
    // Only trials, seed and streams get past this test. find_model_key has to know all three, as
    // its result is used below without a test for null.
    if (it.key() != "trials" && it.key() != "seed" && it.key() != "streams") {
      if (find_model_key(key) != nullptr) return three_particle_key(key);
      return "unknown key \"" + key + "\" (nearest known key: run." +
             chem::nearest_of(it.key(), {"trials", "seed", "streams", "end_time_s", "method"}) + ")";
    }
    const std::optional<KeyValue> v = key_value(*it);
    if (!v) return key + ": " + FormReader<J>::shown(*it) + " is no value of the key";
    // The streams were set to per_trial above, so leaving the key out has the same effect as
    // writing "per-trial".
    if (it.key() == "streams" && std::holds_alternative<std::string>(v->v) && std::get<std::string>(v->v) == "single") {
      return "run.streams: a chemistry runs on per-trial streams: the many-particle engine has no single stream "
             "(leave run.streams out, or write \"per-trial\")";
    }
    // The value goes through the model's own setter for the key, and a message from it gets the
    // key's name in front.
    if (std::string e = find_model_key(key)->set(out, *v); !e.empty()) return key + ": " + e;
  }

  // [output]: what is reported.
  if (!j.contains("output") || !j.at("output").is_object() || !j.at("output").contains("report_times_ps")) {
    return "output.report_times_ps: missing: a chemistry names the times at which its counts are reported";
  }
  const J& output = j.at("output");
  for (auto it = output.begin(); it != output.end(); ++it) {
    const std::string key = "output." + it.key();
    if (it.key() == "report_times_ps") {
      // An empty list is refused like a missing key, so a chemistry that was read has at least one
      // report time.
      if (!it->is_array() || it->empty()) return key + ": " + FormReader<J>::shown(*it) + " is not a list of times in ps";
      for (const J& t : *it) {
        if (!t.is_number() || !std::isfinite(t.template get<double>())) {
          return key + ": " + FormReader<J>::shown(t) + " is not a time in ps";
        }
        if (!(t.template get<double>() > 0.0)) return key + ": " + shortest_text(t.template get<double>()) + " ps is not a positive time";
        // Stored in seconds and in the order of the list: 1000 ps becomes 1e-9 s.
        c.report_times.push_back(seconds_of_ps(t.template get<double>()));
      }
    } else if (it.key() == "energy_per_trial_eV") {
      double v = 0.0;
      if (std::string e = FormReader<J>::positive(output, "output", "energy_per_trial_eV", v, true,
                                                  "an energy must be above 0");
          !e.empty()) {
        return e;
      }
      // Set only when the key is there, so the writer can leave it out again for a chemistry
      // without one.
      c.energy_per_trial_eV = v;
    } else if (find_model_key(key) != nullptr) {
      return three_particle_key(key);
    } else {
      return "unknown key \"" + key + "\" (nearest known key: output." +
             chem::nearest_of(it.key(), {"report_times_ps", "energy_per_trial_eV"}) + ")";
    }
  }

  // [chemistry] and its tables: the species first, then the targets (the
  // names that the rest refer to).
  if (!j.contains("chemistry") || !j.at("chemistry").is_object()) return "chemistry: not a table of keys";
  const J& ch = j.at("chemistry");
  if (std::string e = FormReader<J>::only_keys(
          ch, "chemistry",
          {"contact", "species", "solutes", "reactions", "first_order", "targets", "start", "medium", "stepping",
           "prechemistry"});
      !e.empty()) {
    return e;
  }
  // The reader works on c from here on. The calls below depend on their order, because each looks
  // up names that earlier ones stored.
  FormReader<J> r(c);
  if (!ch.contains("species")) return "chemistry.species: a chemistry has at least one species ([chemistry.species.NAME])";
  if (std::string e = r.species(ch.at("species")); !e.empty()) return e;
  if (ch.contains("contact")) {
    const J& v = ch.at("contact");
    const std::string w = v.is_string() ? v.template get<std::string>() : "";
    // A value that is not text matches neither word and is refused here as well.
    if (w != "path" && w != "step-end") return "chemistry.contact: " + FormReader<J>::shown(v) + " is not \"path\" or \"step-end\"";
    c.path_contact = w == "path";
  }
  if (ch.contains("medium")) {
    if (std::string e = r.medium(ch.at("medium")); !e.empty()) return e;
  }
  if (ch.contains("stepping")) {
    if (std::string e = r.stepping(ch.at("stepping")); !e.empty()) return e;
  }
  if (ch.contains("targets")) {
    if (std::string e = r.targets(ch.at("targets")); !e.empty()) return e;
  }
  // Reactions refer to species alone and have no region, so they need only the species' table
  // before them.
  if (ch.contains("reactions")) {
    if (std::string e = r.reactions(ch.at("reactions")); !e.empty()) return e;
  }
  // Has to come before first_order, which looks the solutes up by name and multiplies by their
  // concentrations.
  if (ch.contains("solutes")) {
    if (std::string e = r.solutes(ch.at("solutes")); !e.empty()) return e;
  }
  if (ch.contains("first_order")) {
    if (std::string e = r.first_order(ch.at("first_order")); !e.empty()) return e;
  }
  if (!ch.contains("start")) return "chemistry.start: a chemistry starts with at least one entry ([[chemistry.start]])";
  if (std::string e = r.start(ch.at("start")); !e.empty()) return e;
  // Comes after start, because whether this table may be given depends on the entries read there.
  if (ch.contains("prechemistry")) {
    // Written back only with entries of events: a table nothing reads is
    // refused, as an unknown key is.
    if (!c.has_events()) {
      return "chemistry.prechemistry: no start entry reads it: it sets the pre-chemical stage of entries of events "
             "([[chemistry.start]] events = \"spur\" or \"file\")";
    }
    if (std::string e = r.prechemistry(ch.at("prechemistry")); !e.empty()) return e;
  }

  // Runs once all tables are in, since it completes what the entries leave open, such as the
  // radius or the probability that follows from a reaction's rate.
  chem::derive_rates(c);
  out.chemistry = std::move(c);
  // Replaces the whole model, run settings included, and is reached only when every check has
  // passed.
  m = std::move(out);
  return {};
}

}  // namespace

// Both overloads run the same code but walk the keys differently: this type in the order of
// insertion, the plain one sorted by name. With two unknown keys they can therefore name a
// different one first.
std::string chemistry_from_json(const nlohmann::ordered_json& j, Model& m) { return read_form(j, m); }
std::string chemistry_from_json(const nlohmann::json& j, Model& m) { return read_form(j, m); }

}  // namespace radsim
