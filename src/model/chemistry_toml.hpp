// Reading a run file that holds a [chemistry] table, once parsed (the
// run-file reader, run_file.cpp, parses every run file and hands such a
// one here). Only the model's own sources include it: it brings the TOML
// parser's header.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "model/model.hpp"

namespace radsim {

// Reads the parsed run file `doc` into m; `lines` are the file's lines,
// for floats read from their text with one rounding and for the line of a
// message; `name` starts every message ("run.toml:12:
// chemistry.reactions[2].kind: ..."). The species keep the order of their
// tables in the file.
std::string read_chemistry_document(const toml::table& doc, const std::vector<std::string>& lines,
                                    const std::string& name, Model& m);

}  // namespace radsim
