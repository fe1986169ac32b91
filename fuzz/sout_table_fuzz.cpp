// Fuzz target for the mode-4 table reader: any bytes must either give a
// complete table or one message that names the file and can be printed as
// it stands; nothing may crash, read out of bounds or overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analyze_chem/sout_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  radsim::RadiusTable table;
  const std::string error = radsim::parse_sout_table(text, "Sout.dat", table);
  if (error.empty()) {
    const std::size_t n = static_cast<std::size_t>(radsim::kSoutRecords) + 1;
    if (table.RX.size() != n || table.ENUM.size() != n) std::abort();
    if (table.RX[0] != 0.0 || table.ENUM[0] != 0.0) std::abort();
    return 0;
  }
  if (error.rfind("Sout.dat: ", 0) != 0) std::abort();
  for (const char c : error) {
    if (c < 0x20 || c > 0x7e) std::abort();  // the message goes to a terminal as it is
  }
  return 0;
}
