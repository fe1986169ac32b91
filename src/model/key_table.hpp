// The keys of each section of a run file, in the order of the file: what
// model_keys() lists, section after section.
#pragma once

#include <vector>

#include "model/model_keys.hpp"

namespace radsim::keys {

std::vector<ModelKey> run_keys();         // [run] (key_table_run.cpp)
std::vector<ModelKey> species_keys();     // [species.*] (key_table_species.cpp)
std::vector<ModelKey> reaction_keys();    // [reactions.*] (key_table_species.cpp)
std::vector<ModelKey> start_keys();       // [start] (key_table_start_target.cpp)
std::vector<ModelKey> target_keys();      // [target] (key_table_start_target.cpp)
std::vector<ModelKey> scavenging_keys();  // [scavenging] (key_table_medium.cpp)
std::vector<ModelKey> medium_keys();      // [medium] (key_table_medium.cpp)
std::vector<ModelKey> output_keys();      // [output] (key_table_output.cpp)

}  // namespace radsim::keys
