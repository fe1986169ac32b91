#include "model/run_file.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "model/chemistry_file.hpp"
#include "model/chemistry_toml.hpp"
#include "model/decimal_text.hpp"
#include "model/model_keys.hpp"
#include "model/variants.hpp"
#include "records/whole_file.hpp"

namespace radsim {

namespace {

// One key = value of the file with its line.
struct Entry {
  std::string key;
  uint32_t line = 0;
  const toml::node* node = nullptr;
};

// Whether `path` is a table of the model ("species", "species.oh", ...).
bool is_model_table(const std::string& path) {
  for (const ModelKey& k : model_keys()) {
    if (k.name.size() > path.size() && k.name.compare(0, path.size(), path) == 0 && k.name[path.size()] == '.') {
      return true;
    }
  }
  return false;
}

void collect(const toml::table& table, const std::string& prefix, std::vector<Entry>& out,
             std::vector<Entry>& unknown_tables) {
  for (auto&& [key, node] : table) {
    const std::string path = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
    if (const toml::table* sub = node.as_table()) {
      if (!is_model_table(path)) {
        unknown_tables.push_back({path, key.source().begin.line, &node});
        continue;
      }
      collect(*sub, path, out, unknown_tables);
    } else {
      out.push_back({path, key.source().begin.line, &node});
    }
  }
}

// The text of a value in the file, for re-reading a float with one correct
// rounding whatever the parser did.
std::string source_text(const std::vector<std::string>& lines, const toml::source_region& r) {
  if (r.begin.line == 0 || r.begin.line != r.end.line || r.begin.line > lines.size()) return {};
  const std::string& line = lines[r.begin.line - 1];
  if (r.begin.column == 0 || r.end.column < r.begin.column || r.end.column - 1 > line.size()) return {};
  std::string text = line.substr(r.begin.column - 1, r.end.column - r.begin.column);
  text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
  return text;
}

std::optional<KeyValue> value_of(const toml::node& node, const std::vector<std::string>& lines) {
  if (const auto* b = node.as_boolean()) return KeyValue{b->get()};
  if (const auto* i = node.as_integer()) return KeyValue{i->get()};
  if (const auto* f = node.as_floating_point()) {
    if (std::optional<double> exact = parse_decimal(source_text(lines, node.source()))) return KeyValue{*exact};
    return KeyValue{f->get()};
  }
  if (const auto* s = node.as_string()) return KeyValue{s->get()};
  if (const auto* a = node.as_array()) {
    std::vector<KeyValue> items;
    for (const toml::node& item : *a) {
      std::optional<KeyValue> v = value_of(item, lines);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return KeyValue{std::move(items)};
  }
  return std::nullopt;  // dates, times, tables inside arrays
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string at_line(const std::string& name, uint32_t line) { return name + ":" + std::to_string(line) + ": "; }

// The TOML parser tests characters outside ASCII for being white space in
// many places (between tokens, inside bare values, after the line-ending
// backslash of a multi-line string), and for many of them (letters of
// Latin-1, Greek and Cyrillic among them) that test reaches a point it
// declares unreachable: undefined behaviour on outside input. So the file
// is parsed first with every byte outside ASCII replaced by '?', which the
// parser handles safely everywhere and which, like such a character, TOML
// allows only in comments and strings (not in a bare key or value); only a
// file that passes is parsed as it is, and a multi-line string is then not
// allowed to hold one.
//
// An integer literal beyond 64 bits fails the parse; its offset in the
// text, where the parser stopped after it, goes to *too_large (a seed
// above 2^63 - 1 is written as a string, and the message says so).
std::string parse_safely(const std::string& text, const std::string& name, toml::table& doc,
                         std::size_t* too_large = nullptr) {
  std::string ascii = text;
  bool outside_ascii = false;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      c = '?';
      outside_ascii = true;
    }
  }
  try {
    doc = toml::parse(std::string_view(ascii), std::string_view(name));
    if (outside_ascii) {
      if (ascii.find("\"\"\"") != std::string::npos) {
        return name + ": a run file with a multi-line string (\"\"\"...\"\"\") may hold only ASCII characters";
      }
      doc = toml::parse(std::string_view(text), std::string_view(name));
    }
  } catch (const toml::parse_error& e) {
    const toml::source_position at = e.source().begin;
    const std::string where = name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
    // Where the error stands on a replaced byte, it is that character's.
    std::size_t offset = 0;
    for (uint32_t line = 1; line < at.line && offset != std::string::npos; ++line) {
      offset = text.find('\n', offset);
      if (offset != std::string::npos) ++offset;
    }
    if (offset != std::string::npos && at.column >= 1) {
      offset += at.column - 1;
      if (offset < text.size() && static_cast<unsigned char>(text[offset]) >= 0x80) {
        return where + "a character outside ASCII, which only a comment or a string may hold";
      }
      if (too_large != nullptr && e.description().find("not representable in 64 bits") != std::string_view::npos) {
        *too_large = offset;
      }
    }
    return where + "TOML syntax error: " + std::string(e.description());
  }
  return {};
}

// A message quotes what the file holds (the character the parser saw, a
// key in quotes): its control characters are escaped, so that it stays one
// line.
std::string one_line(const std::string& message) {
  std::string out;
  for (const char c : message) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

// An integer of the file beyond the 64 bits of TOML: where it stands and
// how it was written.
struct TooLarge {
  uint32_t line = 0;
  std::string literal;
};

// Quotes the integer literal that ends at `end` in source, so that the
// file parses with it as a string, and returns it (empty when no literal
// ends there).
TooLarge quote_literal(std::string& source, std::size_t end) {
  end = std::min(end, source.size());
  std::size_t begin = end;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(source[begin - 1])) || source[begin - 1] == '_' ||
                       source[begin - 1] == '+' || source[begin - 1] == '-')) {
    --begin;
  }
  TooLarge t;
  t.literal = source.substr(begin, end - begin);
  if (t.literal.empty()) return t;
  t.line = static_cast<uint32_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(begin), '\n')) + 1;
  source.insert(end, "\"");
  source.insert(begin, "\"");
  return t;
}

// What is said of key = literal, an integer beyond 64 bits: what the key
// says of that number as --set gives it, or else (a key that would take
// it) that TOML holds no such integer and how to write it.
std::string too_large_problem(const std::string& key, const std::string& literal) {
  std::string digits = literal;
  digits.erase(std::remove(digits.begin(), digits.end(), '_'), digits.end());
  Model scratch = Model::for_variant(kFar);
  if (std::string problem = set_model_key(scratch, key, KeyValue{KeyValue::Text{digits}}); !problem.empty()) {
    return problem;
  }
  const std::string leaf = key.substr(key.rfind('.') + 1);
  if (key == "run.seed") {
    return key + ": " + digits + " is above 2^63 - 1, the largest integer of a TOML file: a seed above it is "
           "written as a string, " + leaf + " = \"" + digits + "\" (as radsim model show --from-summary writes it)";
  }
  return key + ": " + digits + " is beyond the integers of a TOML file (-2^63 to 2^63 - 1): write it as a "
         "float, " + leaf + " = " + digits + ".0";
}

std::string read_text(const std::string& text, const std::string& name, Model& m) {
  toml::table doc;
  // Integers beyond 64 bits are read as strings, each line remembered, so
  // that their key can say what is wrong with them.
  std::string source = text;
  std::vector<TooLarge> too_large;
  for (;;) {
    std::size_t at = std::string::npos;
    const std::string e = parse_safely(source, name, doc, &at);
    if (e.empty()) break;
    if (at == std::string::npos || too_large.size() >= 100) return e;
    TooLarge t = quote_literal(source, at);
    if (t.literal.empty()) return e;
    too_large.push_back(std::move(t));
  }
  // A file with a [chemistry] table is a chemistry's (chemistry_file.hpp).
  if (doc.contains("chemistry")) return read_chemistry_document(doc, split_lines(source), name, m);
  const toml::node* base_node = doc.get("base");
  if (base_node == nullptr) return name + ": the run file names no base variant (base = \"far\", \"mid\" or \"near\")";
  const auto* base = base_node->as_string();
  const std::optional<Variant> v = base != nullptr ? variant_by_name(base->get()) : std::nullopt;
  if (!v) {
    return at_line(name, base_node->source().begin.line) +
           "base: the base variant is \"far\", \"mid\" or \"near\"";
  }
  Model out = Model::for_variant(*v);

  std::vector<Entry> entries, unknown_tables;
  collect(doc, "", entries, unknown_tables);
  for (const Entry& t : unknown_tables) entries.push_back(t);
  // Reported in the order of the file: the first problem is the first line.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
  const std::vector<std::string> lines = split_lines(source);
  for (const Entry& e : entries) {
    if (e.key == "base") continue;
    if (find_model_key(e.key) == nullptr) {
      return at_line(name, e.line) + unknown_key_problem(e.key);
    }
    if (const auto* quoted = e.node->as_string()) {
      for (const TooLarge& t : too_large) {
        if (t.line == e.line && t.literal == quoted->get()) return at_line(name, e.line) + too_large_problem(e.key, t.literal);
      }
    }
    const std::optional<KeyValue> value = value_of(*e.node, lines);
    if (!value) return at_line(name, e.line) + e.key + ": a date, a time or a table is no value of the model";
    if (std::string problem = set_model_key(out, e.key, *value); !problem.empty()) return at_line(name, e.line) + problem;
  }
  // The checks across keys wait for the model as it will run: a run file
  // is one of its sources, which --set, the options and a sweep's values
  // may still change (check_model at every entry point).
  m = std::move(out);
  return {};
}

}  // namespace

std::string read_run_file_text(const std::string& text, const std::string& name, Model& m) {
  return one_line(read_text(text, name, m));
}

std::string read_run_file(const std::string& path, Model& m) {
  std::string text;
  if (std::string e = read_whole_file(path, text); !e.empty()) {
    return path + ": cannot read the run file:" + e.substr(path.size() + 1);
  }
  return read_run_file_text(text, path, m);
}

std::string run_file_text(const Model& m, const std::string& heading) {
  if (m.chemistry) return chemistry_run_file_text(m, heading);
  std::string out;
  std::istringstream h(heading);
  for (std::string line; std::getline(h, line);) out += line.empty() ? "#\n" : "# " + line + "\n";
  out += "\n# The variant whose values every key left out keeps: far, mid or near.\n";
  out += "base = " + toml_text(KeyValue{m.base}) + "\n";
  std::string table;
  for (const ModelKey& k : model_keys()) {
    const std::size_t dot = k.name.rfind('.');
    const std::string section = k.name.substr(0, dot);
    if (section != table) {
      out += "\n[" + section + "]\n";
      table = section;
    }
    out += "# " + (k.unit.empty() ? "" : "[" + k.unit + "] ") + k.help + "\n";
    out += k.name.substr(dot + 1) + " = " + toml_text(k.get(m)) + "\n";
  }
  return out;
}

}  // namespace radsim
