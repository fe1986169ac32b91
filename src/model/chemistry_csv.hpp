// The CSV files a chemistry names: the species a track-structure code
// leaves, one event a trial ([[chemistry.start]] file = ...), and the
// cylinders of DNA segments ([[chemistry.targets]] file = ...). Both have
// a header line naming their columns (in any order); blank lines and lines
// starting with '#' are skipped, blanks around a field left out, lengths in
// nm read by shifting the decimal exponent as every length of the model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chemistry.hpp"

namespace radsim::chem {

// The 64-bit FNV-1a digest of bytes, as 16 lowercase hex digits.
std::string digest_of(const std::string& bytes);

// The digest of the file at path; "" or "path: reason".
std::string file_digest(const std::string& path, std::string& digest);

struct StartParticle {
  int32_t species = 0;              // index in Chemistry::species
  std::array<double, 3> position{};  // m
};

struct StartEvent {
  int64_t number = 0;                 // the file's event column
  std::vector<StartParticle> particles;  // in the order of the file
  std::optional<double> energy_eV;    // the energy_eV column, when the file has one
};

// The events of a start file: columns event, species, x_nm, y_nm, z_nm and
// optionally energy_eV (the energy deposited by the event, the same on
// each of its rows), one row a particle. The events come in increasing
// order of their numbers (whole numbers, not necessarily consecutive; the
// rows of an event need not be adjacent); trial n of a run starts with
// event ((n - 1) mod E) + 1 of E. Species are named as in the chemistry.
// Returns "" or "path:line: problem"; digest is that of the bytes read.
std::string read_start_file(const std::string& path, const std::vector<Species>& species,
                            std::vector<StartEvent>& events, std::string& digest);

struct CylinderRow {
  std::string name;  // the name column, or "" when the file has none
  Cylinder shape;    // m, the axis a unit vector (unit_axis)
};

// The cylinders of a target file: columns x_nm, y_nm, z_nm (the centre),
// axis_x, axis_y, axis_z, radius_nm, half_length_nm and optionally name.
// Returns "" or "path:line: problem".
std::string read_target_file(const std::string& path, std::vector<CylinderRow>& rows);

}  // namespace radsim::chem
