// A chemistry as a run file: a TOML file with a [chemistry] table, read
// into the written form (chemistry_json.hpp) and from there into the
// model (chemistry_toml.hpp); the run file written back from a model, every key with its unit;
// --set of any key of a chemistry; the first key in which two chemistries
// differ.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/model_keys.hpp"

namespace radsim {

// (Reading a parsed run file with a [chemistry] table: chemistry_toml.hpp.)

// The complete run file of a chemistry's model, commented: `heading`
// (lines without the leading "# ") opens it, and every key is written
// with its unit and a line on what it does where it first appears.
std::string chemistry_run_file_text(const Model& m, const std::string& heading);

// Sets a key of a chemistry from --set, Python or a sweep: a key of
// [run] or [output], or one under chemistry. ("chemistry.species.oh.charge",
// "chemistry.reactions[2].rate_per_M_s", "chemistry.targets[1].slowing.electron",
// "output.report_times_ps[3]" for one item of a list). Only a species or
// an entry that the chemistry has is reached; a key of an entry may be
// added (release_margin_nm to a reaction that left it out). A value given
// as text is read as a run file's value would be: a whole or decimal
// number, true or false, a list in brackets ("[electron, oh]",
// "[0, 0, 1.5]"), or a word (quotes optional). The chemistry is read again
// as a whole, so rates are derived anew. On a model that is not a
// chemistry, or with a key of the three-particle model on one that is,
// the key is refused with the reason. "" or the message; m is unchanged
// on failure.
std::string set_chemistry_key(Model& m, const std::string& name, const KeyValue& value);

// The value of a chemistry's key in its written form (as set_chemistry_key
// names it), or nothing when the chemistry has no such key.
std::optional<nlohmann::ordered_json> chemistry_key_json(const Model& m, const std::string& name);

// Every key of a chemistry with a value, as set_chemistry_key names it,
// in the order of its run file (the species' keys by name, an entry's by
// its number, a target's tables by species).
std::vector<std::string> chemistry_key_names(const Model& m);

// The first key of the written forms in which a and b differ (at least one
// a chemistry), as "key differs (A in name_a, B in name_b)".
std::string first_chemistry_difference(const Model& a, const Model& b, const std::string& name_a,
                                       const std::string& name_b);

}  // namespace radsim
