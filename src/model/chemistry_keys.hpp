// The keys of a chemistry: their names as a run file, --set and the
// messages write them, their units and what they do, and the names of
// species and targets that stand in them.
//
// A key of a species names it: chemistry.species.oh.diffusion_m2_per_s. A
// key of an entry of a list ([[chemistry.reactions]], first_order,
// targets, start) counts the entry from 1 in the order of the file:
// chemistry.reactions[2].rate_per_M_s is the second reaction's rate, and a
// message about that entry names it so. A key inside a table of an entry
// names the table's key: chemistry.targets[1].slowing.electron.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chemistry.hpp"

namespace radsim::chem {

// What a key is: its name with "[]" for the index of an entry and "*" for
// a species' name or a key of a table of species ("chemistry.species.*.charge",
// "chemistry.targets[].slowing"), its unit and one line on what it does.
struct KeyDoc {
  const char* name;
  const char* unit;
  const char* help;
};

// Every key of a chemistry's run file, in the order of the file.
const std::vector<KeyDoc>& chemistry_key_docs();

// The doc of a key by its generic name, or null.
const KeyDoc* key_doc(const std::string& generic);

// The generic name of a key as written: indices become "[]", the name of a
// species "*" ("chemistry.reactions[2].kind" is "chemistry.reactions[].kind").
std::string generic_name(const std::string& name);

// One step of a key's name: a table's key, or an entry of a list (index
// from 1, as written; 0 when the step has none).
struct KeyStep {
  std::string name;
  int64_t index = 0;
};

// The steps of a key's name ("chemistry.reactions[2].rate_per_M_s": chemistry,
// reactions [2], rate_per_M_s), or nothing when it is not one (an empty
// step, an index that is not a whole number from 1).
std::optional<std::vector<KeyStep>> key_steps(const std::string& name);

// Whether a name is one of a chemistry's keys by its form: under
// "chemistry.", or one of the keys of [run] and [output] that only a
// chemistry has.
bool is_chemistry_key_name(const std::string& name);

// The keys of a chemistry that [run] and [output] hold, beside
// run.trials, run.seed and run.streams, which the three-particle model
// shares.
inline constexpr const char* kChemistryRunKeys[] = {"run.end_time_s", "output.report_times_ps",
                                                    "output.energy_per_trial_eV"};

// What is wrong with the name of a species or a target, or "": a name is
// letters, digits and _ + - (it stands in keys, CSV fields and messages).
std::string name_problem(const std::string& name);

// "electron, oh, h3o": the species' names, for messages.
std::string species_list(const std::vector<Species>& species);

// The candidate nearest to name: the shortest that begins with it, else
// the nearest by edit distance ("" when none).
std::string nearest_of(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace radsim::chem
