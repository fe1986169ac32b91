// The mode-4 table of initial radii, "Sout.dat": 251 records of seven
// free-format numbers (radius in nm, five values that are read and dropped,
// weight). Record i gives RX(i) and ENUM(i) = ENUM(i-1) + weight.
//
// Free format as table-writing programs produce it: numbers separated by
// blanks (space, tab, carriage return), commas or line ends; a record may
// continue over several lines; the rest of the line after a record's seventh
// number is ignored; blank lines are skipped; nothing after the 251st record
// is looked at. A number is [+|-] digits [. digits] [exponent], with at
// least one digit before or after the point and the exponent letter E, e, D
// or d. Repeat counts (3*0.5), empty values between commas and a slash that
// ends a record early are rejected, each with its own message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace radsim {

inline constexpr int32_t kSoutRecords = 251;
inline constexpr int kSoutValues = 7;
inline constexpr const char* kSoutDefaultName = "Sout.dat";

// Reads a table line by line, so that a file is read only up to the line
// that completes the last record.
class SoutReader {
 public:
  // name is the file name that every message starts with.
  explicit SoutReader(std::string name);

  // Takes the next line, without its line feed. Returns true while more
  // lines are wanted: false once the table is complete or an error was met.
  bool feed(std::string_view line);

  // After the last line: an empty string when all 251 records were read,
  // otherwise the message of the first error or of the short table.
  std::string finish() const;

  // RX(0..251) and ENUM(0..251), entry 0 zero; complete once finish() is empty.
  const RadiusTable& table() const { return table_; }

 private:
  bool fail(std::string what);

  std::string name_;
  RadiusTable table_;
  std::string error_;
  int64_t line_ = 0;
  int32_t records_ = 0;      // complete records
  int values_ = 0;           // numbers of the record being read
  double record_[kSoutValues]{};
  bool after_comma_ = true;  // a comma now would leave an empty value
};

// Parses a whole table held in memory. Returns an empty string and fills
// table on success, otherwise the message.
std::string parse_sout_table(std::string_view text, const std::string& name, RadiusTable& table);

// Reads the table from the file at path. With create_if_missing a missing
// file is created empty (and then fails as a short table). Messages name
// the file by path.
std::string read_sout_file(const std::string& path, bool create_if_missing, RadiusTable& table);

}  // namespace radsim
