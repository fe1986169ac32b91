// The validation's results as the command writes them: one Markdown table
// (printed, and the body of validation.md), validation.json with the same
// numbers, and the data of the pictures for the plotting script.
#pragma once

#include <string>
#include <vector>

#include "validation/comparison.hpp"

namespace radsim::validation {

struct SuiteInfo {
  std::string version;  // radsim's
  uint64_t seed = 1;
  bool quick = false;
  int threads = 1;
  double seconds = 0;  // the whole suite
  std::string machine;  // processor and core count, one line
};

// The table: case, quantity, time, tau, reference, simulated ± SE, z, pass, note.
std::string markdown_table(const std::vector<CaseResult>& cases);

// validation.md: a heading, how the suite was run, the table and one line per case.
std::string markdown_report(const std::vector<CaseResult>& cases, const SuiteInfo& info);

// validation.json.
std::string json_report(const std::vector<CaseResult>& cases, const SuiteInfo& info);

// The pictures' data: {"figures": [{"file", "title", "xlabel", "ylabel", "log_x", "series": [...]}]}.
std::string figure_data(const std::vector<CaseResult>& cases);

}  // namespace radsim::validation
