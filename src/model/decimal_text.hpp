// Decimal texts of the model's numbers: read with one correct rounding,
// written as the shortest text that reads back to the same double, and
// moved between units (nm and m, ps and s) by shifting the decimal exponent
// of that text, so that 0.72 nm becomes the double nearest to 0.72e-9 m
// after one rounding, not the product 0.72 * 1e-9 after two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace radsim {

// A decimal number filling all of the text (an optional sign, digits with
// an optional point, an optional exponent), correctly rounded to the
// nearest double; nothing if the text is not one or the value is not
// finite.
std::optional<double> parse_decimal(std::string_view text);

// A whole number filling all of the text (an optional minus sign and
// digits); nothing if it is not one or does not fit.
std::optional<int64_t> parse_whole(std::string_view text);

// The shortest decimal text that reads back as v ("4.9e-09", "0.72", "6").
std::string shortest_text(double v);

// The same text with a decimal point or an exponent, as a TOML float must
// have one ("6" becomes "6.0").
std::string float_text(double v);

// The double nearest to v's shortest text with its decimal exponent raised
// by `shift` (shift -9 reads a value in nm as one in m).
double shift_decimal(double v, int shift);

}  // namespace radsim
