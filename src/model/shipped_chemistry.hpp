// The chemistries radsim ships as run files (chemistry/NAME.toml in the
// source tree): `radsim run water` runs chemistry/water.toml as `radsim run
// far` runs the far variant. The build copies each file beside the programs
// (build/chemistry/) and into the Python package (build/python/radsim/
// chemistry/), an installation puts them under share/radsim/chemistry, and
// a program moved elsewhere falls back on the source tree it was built from.
#pragma once

#include <string>
#include <vector>

#include "model/model.hpp"

namespace radsim {

// The names of the shipped chemistries ("water").
const std::vector<std::string>& shipped_chemistry_names();
bool is_shipped_chemistry(const std::string& name);

// Where the file of the shipped chemistry `name` is found: beside the
// program or the module that runs this code (its chemistry/ folder, then
// ../share/radsim/chemistry/), else in the source tree; "" when none of
// them holds it.
std::string shipped_chemistry_path(const std::string& name);

// Reads the shipped chemistry `name` into m as its run file is read: "" or
// the problem (no such chemistry, no file found, the file's own fault).
std::string read_shipped_chemistry(const std::string& name, Model& m);

}  // namespace radsim
