// The text field in which every result value is written.
#pragma once

#include <string>

namespace radsim {

inline constexpr int kFieldWidth = 15;

// Appends v as a 15-character right-justified field in scientific notation
// with 8 significant digits: "  7.4900000E+01", " -1.5000000E+00",
// "  0.0000000E+00"; a three-digit exponent drops the E ("  1.0000000-100").
// Non-finite values are written as "NaN", "Infinity" or "-Infinity".
void append_field(std::string& line, double v);

std::string format_field(double v);

}  // namespace radsim
