// The written form of a chemistry: one JSON object holding every key of
// its run file in the unit of the key (nm, ps, per M and s), as a run file
// holds it:
//
//   {"run": {"trials", "seed", "streams", "end_time_s"},
//    "output": {"report_times_ps", "energy_per_trial_eV"},
//    "chemistry": {"contact", "medium": {...}, "stepping": {...},
//                  "species": [{"name", "diffusion_m2_per_s", "charge"}, ...],
//                  "reactions": [...], "first_order": [...], "targets": [...],
//                  "start": [...]}}
//
// The species are a list, each with its name, so that their order (the
// species' indices) survives any JSON reader; a run file writes them as
// [chemistry.species.NAME] tables. model_json writes this form for a
// chemistry (summaries, run records: a run's identity), the run file of a
// chemistry is written from it, and --set changes a key in it and reads it
// again.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "model/model.hpp"

namespace radsim {

// The written form of a chemistry's model (m.chemistry set).
nlohmann::ordered_json chemistry_json(const Model& m);

// Reads a written form: m becomes the model of that chemistry (the
// three-particle keys at far's values, which a chemistry does not read;
// per-trial streams). Every key is checked on its own, names are resolved
// to indices and rates turned into contact radii and probabilities
// (chemistry_rates.hpp); what involves several entries (charges conserved,
// rates that no radius gives, report times against the end time, start
// positions against the targets, the contents of files) is check_chemistry's.
// The cylinders of a target file become targets. A start entry that reads
// a file keeps the digest the form holds (a record's), or reads the file
// for it (a run file's). Returns "" or "KEY: problem", KEY naming the entry
// or the key ("chemistry.reactions[3].products: ...").
std::string chemistry_from_json(const nlohmann::ordered_json& j, Model& m);
std::string chemistry_from_json(const nlohmann::json& j, Model& m);

// A length in m as the nm of a key, a time in s as ps: the value whose
// decimal shift (metres_of_nm, seconds_of_ps) reads back to the same
// double.
double nm_of_metres(double metres);
double ps_of_seconds(double seconds);

}  // namespace radsim
