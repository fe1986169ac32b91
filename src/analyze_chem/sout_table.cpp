/*
 * Turns a text table of numbers into a radius table with running sums, one line at a time, and
 * stops at the first token or comma it cannot accept. Text in memory and a file take the same
 * path: each line goes to SoutReader::feed until that returns false, then finish gives the
 * verdict, and the caller's table is assigned only when the verdict is empty. Because a record may
 * span lines, the reader carries the numbers read so far, their count and the comma state from one
 * call to the next.
 */
#include "analyze_chem/sout_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace radsim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_separator(char c) { return is_blank(c) || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The token as it appears in a message: quoted, bytes that are not
// printable ASCII as \xNN, cut after 40 bytes.
std::string quoted(std::string_view token) {
  constexpr std::size_t kShown = 40;
  std::string q = "\"";
  for (std::size_t i = 0; i < token.size() && i < kShown; ++i) {
    // Unsigned, so that byte 0xe9 prints as \xe9; a negative char would widen to int and print
    // eight hex digits, too many for esc.
    const unsigned char c = static_cast<unsigned char>(token[i]);
    // The quote and the backslash are escaped as well, so a"b shows as a\x22b and cannot be
    // mistaken for the end of the token.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      q += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      q += esc;
    }
  }
  if (token.size() > kShown) q += "...";
  q += '"';
  return q;
}

// [+|-] digits [. digits] [(E|e|D|d) [+|-] digits], with at least one
// mantissa digit. Returns the same number in the form from_chars reads
// (no leading +, exponent letter e), or an empty string.
std::string normalised_number(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') out += '-';
    ++i;
  }
  const auto copy_digits = [&] {
    const std::size_t first = i;
    while (i < s.size() && is_digit(s[i])) out += s[i++];
    return i - first;
  };
  // Digits on both sides of the point count together: ".5" and "5." pass, "." and "-" do not.
  // "+1.5D-03" comes out as "1.5e-03".
  std::size_t mantissa_digits = copy_digits();
  if (i < s.size() && s[i] == '.') {
    out += s[i++];
    mantissa_digits += copy_digits();
  }
  if (mantissa_digits == 0) return {};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    out += 'e';
    ++i;
    // A plus sign may stay here: from_chars refuses it only in front of the whole number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    if (copy_digits() == 0) return {};
  }
  if (i != s.size()) return {};
  return out;
}

// Looks only at what precedes the first star: "3*0.5" and "3*" are repeat counts, while "*5" and
// "a*5" are left to fail as numbers.
bool is_repeat_count(std::string_view token) {
  const std::size_t star = token.find('*');
  if (star == std::string_view::npos || star == 0) return false;
  for (std::size_t i = 0; i < star; ++i) {
    if (!is_digit(token[i])) return false;
  }
  return true;
}

}  // namespace

SoutReader::SoutReader(std::string name) : name_(std::move(name)) {
  // One entry more than there are records: entry 0 stays zero and is where the running sum starts.
  table_.RX.assign(static_cast<std::size_t>(kSoutRecords) + 1, 0.0);
  table_.ENUM.assign(static_cast<std::size_t>(kSoutRecords) + 1, 0.0);
}

// records_ counts complete records, so the one being read is records_ + 1. The false result lets
// feed return the call directly, and the stored message makes later feeds refuse at once.
bool SoutReader::fail(std::string what) {
  error_ = name_ + ": line " + std::to_string(line_) + ", record " + std::to_string(records_ + 1) +
           ": " + what;
  return false;
}

bool SoutReader::feed(std::string_view line) {
  if (!error_.empty() || records_ == kSoutRecords) return false;
  ++line_;
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size()) return true;  // the record goes on in the next line
    if (line[pos] == ',') {
      // The flag outlives the line, so a comma ending one line and another opening the next are
      // refused just like "1,,2". It is also set before each record, which rules out a leading
      // comma.
      if (after_comma_) {
        return fail(values_ == 0 ? "empty value before the first comma"
                                 : "empty value between two commas");
      }
      after_comma_ = true;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !is_separator(line[pos])) ++pos;
    const std::string_view token = line.substr(start, pos - start);

    // Slashes and repeat counts are tested before the conversion, which would reject them too but
    // only as "not a number".
    if (token.find('/') != std::string_view::npos) {
      return fail(quoted(token) + ": a slash ending the record early is not accepted");
    }
    if (is_repeat_count(token)) {
      return fail(quoted(token) + " is a repeat count, which is not accepted");
    }
    const std::string number = normalised_number(token);
    if (number.empty()) return fail(quoted(token) + " is not a number");
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) return fail(quoted(token) + " is out of range");
    if (ec != std::errc{} || end != number.data() + number.size()) {
      return fail(quoted(token) + " is not a number");
    }

    // values_ is below kSoutValues here, since it returns to 0 as soon as a record is full.
    record_[values_++] = value;
    after_comma_ = false;
    if (values_ == kSoutValues) {
      // Incremented first, so records fill entries 1 to 251. Weights 0.2 and 0.3 give ENUM[1] =
      // 0.2 and ENUM[2] = 0.5.
      const std::size_t i = static_cast<std::size_t>(++records_);
      table_.RX[i] = record_[0];
      table_.ENUM[i] = table_.ENUM[i - 1] + record_[kSoutValues - 1];
      values_ = 0;
      after_comma_ = true;
      // The rest of this line is ignored; the next record starts on a new line.
      return records_ < kSoutRecords;
    }
  }
}

std::string SoutReader::finish() const {
  if (!error_.empty()) return error_;
  if (records_ == kSoutRecords) return {};
  std::string msg = name_ + ": only " + std::to_string(records_) + " of " +
                    std::to_string(kSoutRecords) + " records";
  if (values_ > 0) {
    msg += "; record " + std::to_string(records_ + 1) + " ends after " + std::to_string(values_) +
           " of its " + std::to_string(kSoutValues) + " numbers";
  }
  return msg;
}

std::string parse_sout_table(std::string_view text, const std::string& name, RadiusTable& table) {
  SoutReader reader(name);
  std::size_t pos = 0;
  bool more = true;
  while (more && pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    more = reader.feed(text.substr(pos, end - pos));
    // Steps over the line feed; a text ending in one yields no extra empty line, and a last line
    // without one is still fed.
    pos = end + 1;
  }
  std::string error = reader.finish();
  if (error.empty()) table = reader.table();
  return error;
}

std::string read_sout_file(const std::string& path, bool create_if_missing, RadiusTable& table) {
  // Opening for reading with O_CREAT makes a missing file, empty, as the
  // table reader of mode 4 always has; the empty file then reads short.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create_if_missing ? O_CREAT : 0), 0666);
  if (fd < 0) return path + ": " + std::strerror(errno);
  std::FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) {
    // Saved before close, which may itself change errno.
    const int e = errno;
    ::close(fd);
    return path + ": " + std::strerror(e);
  }
  SoutReader reader(path);
  char* buf = nullptr;
  std::size_t cap = 0;
  bool more = true;
  while (more) {
    errno = 0;
    // getline reuses and enlarges one buffer, so a view into it holds only until the next call;
    // feed keeps no view. A negative result means end of file or an error, told apart by ferror
    // below.
    const ssize_t n = ::getline(&buf, &cap, f);
    if (n < 0) break;
    std::size_t len = static_cast<std::size_t>(n);
    if (len > 0 && buf[len - 1] == '\n') --len;
    more = reader.feed(std::string_view(buf, len));
  }
  // Both are read before free and fclose, which could disturb them. A read error takes precedence
  // over the short-table message that finish would give for the same broken-off input.
  const bool read_error = std::ferror(f) != 0;
  const int e = errno;
  std::free(buf);
  std::fclose(f);
  if (read_error) return path + ": " + std::strerror(e != 0 ? e : EIO);
  std::string error = reader.finish();
  if (error.empty()) table = reader.table();
  return error;
}

}  // namespace radsim
