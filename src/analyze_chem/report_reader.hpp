// Reading back what a run wrote: the survival report with its outcome line
// (the standard output of a run) and the distance files. Every line is
// checked against the layout the writer uses, so that a damaged or cut-off
// file is named with the line at fault.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace radsim {

// "NAME: line N: what is wrong".
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SurvivalReport {
  std::vector<double> time_ps;
  std::array<std::vector<double>, 3> survival;  // species 1, 2, 3, relative to step 1
  std::array<double, 6> outcomes{};             // in the order of the outcome line
};

struct DistanceTable {
  std::vector<double> edge_nm;                          // lower edge of each bin
  std::array<std::vector<double>, kSnapshots> fraction; // of all trials, per bin and snapshot
};

// The value of one 15-character result field, or nothing if the text is not
// in the field's layout: blank-padded on the left, [-]d.dddddddE+dd or
// [-]d.ddddddd+ddd, or NaN / Infinity / -Infinity.
std::optional<double> parse_result_field(std::string_view field);

// name is the file name used in messages. Throw FormatError.
SurvivalReport parse_survival_report(std::string_view text, const std::string& name);
DistanceTable parse_distance_table(std::string_view text, const std::string& name);

}  // namespace radsim
