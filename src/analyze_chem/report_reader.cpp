#include "analyze_chem/report_reader.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "records/result_field.hpp"

namespace radsim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The lines of text, each without its line feed. A last line without a
// line feed is reported: the writer ends every line, so the file was cut.
std::vector<std::string_view> split_lines(std::string_view text, const std::string& name) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      throw FormatError(name + ": line " + std::to_string(lines.size() + 1) +
                        ": the file ends inside this line (truncated)");
    }
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

[[noreturn]] void fail(const std::string& name, std::size_t line, const std::string& what) {
  throw FormatError(name + ": line " + std::to_string(line) + ": " + what);
}

void check_length(std::string_view line, std::size_t fields, const std::string& name,
                  std::size_t number, const char* kind) {
  if (line.size() == fields * kFieldWidth) return;
  std::string what = "expected " + std::to_string(fields) + " fields of " +
                     std::to_string(kFieldWidth) + " characters (" + kind + "), found " +
                     std::to_string(line.size()) + " characters";
  if (!line.empty() && line.back() == '\r') what += " ending in a carriage return";
  fail(name, number, what);
}

// The fields of a line whose length has been checked.
template <std::size_t N>
std::array<double, N> fields_of(std::string_view line, const std::string& name, std::size_t number) {
  std::array<double, N> v{};
  for (std::size_t k = 0; k < N; ++k) {
    const std::string_view f = line.substr(k * kFieldWidth, kFieldWidth);
    const std::optional<double> x = parse_result_field(f);
    if (!x) {
      fail(name, number,
           "field " + std::to_string(k + 1) + " (columns " + std::to_string(k * kFieldWidth + 1) +
               "-" + std::to_string((k + 1) * kFieldWidth) + ") \"" + std::string(f) +
               "\" is not a number in the 15-character result layout");
    }
    v[k] = *x;
  }
  return v;
}

}  // namespace

std::optional<double> parse_result_field(std::string_view f) {
  if (f.size() != static_cast<std::size_t>(kFieldWidth)) return std::nullopt;
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  const std::string_view s = f.substr(i);
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  // [-]d.ddddddd then E±dd or ±ddd; a positive value has two leading blanks,
  // a negative one a blank and the sign, so the number is 13 or 14 long.
  const bool negative = !s.empty() && s[0] == '-';
  const std::string_view m = negative ? s.substr(1) : s;
  if (i == 0 || m.size() != 13) return std::nullopt;
  if (!is_digit(m[0]) || m[1] != '.') return std::nullopt;
  for (std::size_t k = 2; k < 9; ++k) {
    if (!is_digit(m[k])) return std::nullopt;
  }
  std::string text(s.substr(0, s.size() - 4));
  const std::string_view e = m.substr(9);
  if (e[0] == 'E' && (e[1] == '+' || e[1] == '-') && is_digit(e[2]) && is_digit(e[3])) {
    text += e;
  } else if ((e[0] == '+' || e[0] == '-') && is_digit(e[1]) && is_digit(e[2]) && is_digit(e[3])) {
    text += 'E';
    text += e;
  } else {
    return std::nullopt;
  }
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

SurvivalReport parse_survival_report(std::string_view text, const std::string& name) {
  const std::vector<std::string_view> lines = split_lines(text, name);
  if (lines.empty()) fail(name, 1, "the file is empty, expected a survival report");
  const std::size_t n = lines.size();
  SurvivalReport r;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t number = i + 1;
    if (lines[i].size() == 6 * kFieldWidth) {
      fail(name, number, "an outcome line (6 fields) before the end of the report");
    }
    check_length(lines[i], 4, name, number, "a survival line");
    const auto v = fields_of<4>(lines[i], name, number);
    if (!r.time_ps.empty() && !(v[0] > r.time_ps.back())) {
      fail(name, number, "the time " + std::string(lines[i].substr(0, kFieldWidth)) +
                             " ps does not come after that of the line before");
    }
    r.time_ps.push_back(v[0]);
    for (std::size_t s = 0; s < 3; ++s) r.survival[s].push_back(v[s + 1]);
  }
  const std::string_view last = lines[n - 1];
  if (last.size() == 4 * kFieldWidth) {
    fail(name, n, "the report ends without its outcome line of 6 fields (truncated)");
  }
  if (last.size() != 6 * kFieldWidth) {
    std::string what = "expected 4 fields of 15 characters (a survival line) or 6 (the outcome "
                       "line), found " + std::to_string(last.size()) + " characters";
    if (!last.empty() && last.back() == '\r') what += " ending in a carriage return";
    fail(name, n, what);
  }
  if (n == 1) fail(name, 1, "an outcome line with no survival lines before it");
  r.outcomes = fields_of<6>(last, name, n);
  return r;
}

DistanceTable parse_distance_table(std::string_view text, const std::string& name) {
  const std::vector<std::string_view> lines = split_lines(text, name);
  constexpr std::size_t kLines = static_cast<std::size_t>(kNrbin) + 1;
  DistanceTable d;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    if (number > kLines) fail(name, number, "more than the " + std::to_string(kLines) + " lines of a distance file");
    check_length(lines[i], 1 + kSnapshots, name, number, "a bin edge and 10 snapshots");
    const auto v = fields_of<1 + kSnapshots>(lines[i], name, number);
    if (!d.edge_nm.empty() && !(v[0] > d.edge_nm.back())) {
      fail(name, number, "the bin edge does not come after that of the line before");
    }
    d.edge_nm.push_back(v[0]);
    for (std::size_t k = 0; k < kSnapshots; ++k) d.fraction[k].push_back(v[k + 1]);
  }
  if (lines.size() < kLines) {
    fail(name, lines.size() + 1,
         "the file ends after " + std::to_string(lines.size()) + " lines, a distance file has " +
             std::to_string(kLines) + " (truncated)");
  }
  return d;
}

}  // namespace radsim
