#include "records/result_field.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace radsim {

void append_field(std::string& line, double v) {
  char buf[48];
  int n;
  if (std::isnan(v)) {
    n = std::snprintf(buf, sizeof buf, "NaN");
  } else if (std::isinf(v)) {
    n = std::snprintf(buf, sizeof buf, v > 0 ? "Infinity" : "-Infinity");
  } else {
    if (v == 0.0) v = 0.0;  // a negative zero is written like zero
    n = std::snprintf(buf, sizeof buf, "%.7E", v);
    // buf is [-]d.dddddddE+xx or [-]d.dddddddE+xxx; with three exponent
    // digits the letter E makes way for the third digit.
    char* e = std::strchr(buf, 'E');
    if (e != nullptr && std::strlen(e + 2) >= 3) {
      std::memmove(e, e + 1, std::strlen(e + 1) + 1);
      --n;
    }
  }
  if (n < kFieldWidth) line.append(static_cast<std::size_t>(kFieldWidth - n), ' ');
  line.append(buf, static_cast<std::size_t>(n));
}

std::string format_field(double v) {
  std::string s;
  append_field(s, v);
  return s;
}

}  // namespace radsim
