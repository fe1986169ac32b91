/*
 * Moves a chemistry between its run file, its JSON form and the model, and edits or compares it
 * through that form. A TOML document is converted by TomlToForm and handed to chemistry_from_json;
 * in the other direction chemistry_json gives the form and TextWriter prints it as TOML. Setting a
 * chemistry key is a round trip: the model's form, one node changed, a new model read from it, so
 * an edit goes through the same reader as a file. The caller's model is replaced only when that
 * succeeds. Listing and comparing keys both walk the leaves of the form.
 */
#include "model/chemistry_file.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "model/chemistry_json.hpp"
#include "model/chemistry_keys.hpp"
#include "model/chemistry_toml.hpp"
#include "model/decimal_text.hpp"

namespace radsim {

using OJ = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// TOML to the written form.

namespace {

// The text of a value in the file, for re-reading a float with one correct
// rounding whatever the parser did (as the three-particle reader does).
std::string source_text(const std::vector<std::string>& lines, const toml::source_region& r) {
  // Lines and columns count from 1 and the end column is one past the text. A region without a
  // position, over several lines or outside the line gives an empty text.
  if (r.begin.line == 0 || r.begin.line != r.end.line || r.begin.line > lines.size()) return {};
  const std::string& line = lines[r.begin.line - 1];
  if (r.begin.column == 0 || r.end.column < r.begin.column || r.end.column - 1 > line.size()) return {};
  // For the line "x = 1_0.5" the value runs from column 5 to 10, so substr(4, 5) takes "1_0.5".
  // TOML allows the underscores between digits; dropping them leaves "10.5" for parse_decimal.
  std::string text = line.substr(r.begin.column - 1, r.end.column - r.begin.column);
  text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
  return text;
}

// The entries of a table in the order of the file.
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& t) {
  std::vector<std::pair<std::string, const toml::node*>> out;
  std::vector<toml::source_position> at;
  for (auto&& [key, node] : t) out.emplace_back(std::string(key.str()), &node);
  // Iterating a toml::table follows its keys, not the file, so the source positions restore the
  // order written. That order matters for species, which are numbered by it.
  std::stable_sort(out.begin(), out.end(), [&t](const auto& a, const auto& b) {
    const toml::source_position pa = t.get(a.first)->source().begin, pb = t.get(b.first)->source().begin;
    if (pa.line != pb.line) return pa.line < pb.line;
    return pa.column < pb.column;
  });
  return out;
}

// Converts a parsed document to the ordered JSON form and notes in line_of where each key stood,
// so that a problem found later, in the form, can still be given a line. value and table call each
// other down the tree; species takes over for the one table that becomes a list.
class TomlToForm {
 public:
  // Keeps a reference: the lines have to outlive the converter.
  TomlToForm(const std::vector<std::string>& lines) : lines_(lines) {}

  std::map<std::string, uint32_t> line_of;  // the line of each key and entry, by its name in messages

  std::string value(const toml::node& node, const std::string& path, OJ& out) {
    // The first line noted for a path stays. Items of a plain list share the list's path, so a
    // list over several lines keeps the line it begins on.
    if (node.source().begin.line != 0 && !line_of.count(path)) line_of[path] = node.source().begin.line;
    if (const auto* b = node.as_boolean()) return out = b->get(), std::string();
    if (const auto* i = node.as_integer()) return out = i->get(), std::string();
    if (const auto* f = node.as_floating_point()) {
      // The number is read again from its own text; where that text cannot be had or parsed, the
      // parser's value stands.
      const std::optional<double> exact = parse_decimal(source_text(lines_, node.source()));
      out = exact ? *exact : f->get();
      return {};
    }
    if (const auto* s = node.as_string()) return out = s->get(), std::string();
    if (const auto* a = node.as_array()) {
      out = OJ::array();
      for (std::size_t k = 0; k < a->size(); ++k) {
        OJ item;
        // Only tables in a list get a number of their own, from 1 as in messages and --set: the
        // second reaction is chemistry.reactions[2].
        const bool entries = a->is_array_of_tables();
        const std::string at = entries ? path + "[" + std::to_string(k + 1) + "]" : path;
        if (std::string e = value((*a)[k], at, item); !e.empty()) return e;
        out.push_back(std::move(item));
      }
      return {};
    }
    if (const auto* t = node.as_table()) return table(*t, path, out);
    return path + ": a date or a time is no value of a chemistry";
  }

  // path is empty for the document itself, so its top keys carry no leading dot. out[key] adds to
  // an ordered object, which keeps the file's order in the form.
  std::string table(const toml::table& t, const std::string& path, OJ& out) {
    out = OJ::object();
    for (const auto& [key, node] : in_file_order(t)) {
      const std::string at = path.empty() ? key : path + "." + key;
      // Anything but a table under this name goes on as an ordinary value, which leaves its
      // refusal to the reader of the form.
      if (at == "chemistry.species" && node->is_table()) {
        if (std::string e = species(*node->as_table(), at, out[key]); !e.empty()) return e;
        line_of[at] = node->source().begin.line;
        continue;
      }
      if (std::string e = value(*node, at, out[key]); !e.empty()) return e;
    }
    return {};
  }

  // [chemistry.species.NAME] tables into a list of species with their names.
  std::string species(const toml::table& t, const std::string& path, OJ& out) {
    out = OJ::array();
    for (const auto& [name, node] : in_file_order(t)) {
      const std::string at = path + "." + name;
      const toml::table* sub = node->as_table();
      if (sub == nullptr) return at + ": a species is a table of keys ([chemistry.species." + name + "])";
      // The table's name becomes the "name" entry below, and a key of that name inside the table
      // would overwrite it in the copying loop.
      if (sub->contains("name")) return "unknown key \"" + at + ".name\" (a species' name is its table's)";
      OJ s;
      s["name"] = name;
      OJ keys;
      if (std::string e = table(*sub, at, keys); !e.empty()) return e;
      for (auto it = keys.begin(); it != keys.end(); ++it) s[it.key()] = *it;
      line_of[at] = node->source().begin.line;
      out.push_back(std::move(s));
    }
    return {};
  }

 private:
  const std::vector<std::string>& lines_;
};

// The key a message is about: the quoted key of an unknown one, else what
// comes before its first ": ".
std::string key_of_message(const std::string& message) {
  // Relies on the wording of the messages: 'unknown key "a.b" (...)' gives a.b, and "a.b: reason"
  // gives a.b too. A message of neither shape is returned whole and will normally match no line.
  const std::string unknown = "unknown key \"";
  if (message.rfind(unknown, 0) == 0) {
    const std::size_t end = message.find('"', unknown.size());
    return message.substr(unknown.size(), end == std::string::npos ? std::string::npos : end - unknown.size());
  }
  return message.substr(0, message.find(": "));
}

// The line of the longest part of key the file has a line for, or 0.
uint32_t line_of_key(const std::map<std::string, uint32_t>& lines, std::string key) {
  // Shortens the key from its end until a noted one is met. A missing
  // chemistry.reactions[2].rate_per_M_s is looked up as chemistry.reactions[2], then
  // chemistry.reactions, then chemistry, so a key left out is reported at the entry it belongs to.
  while (!key.empty()) {
    if (const auto it = lines.find(key); it != lines.end()) return it->second;
    const std::size_t cut = key.find_last_of(".[");
    if (cut == std::string::npos) break;
    key.resize(cut);
  }
  return 0;
}

}  // namespace

// lines has to be the text that doc was parsed from, as positions in doc index it. Returns an
// empty string or one message, which begins "name:12: " when a line is found and "name: " when
// none is.
std::string read_chemistry_document(const toml::table& doc, const std::vector<std::string>& lines,
                                    const std::string& name, Model& m) {
  TomlToForm convert(lines);
  OJ form;
  std::string e = convert.table(doc, "", form);
  // Runs only when the conversion gave no problem; a form left half built is not read.
  if (e.empty()) e = chemistry_from_json(form, m);
  if (e.empty()) return {};
  const uint32_t line = line_of_key(convert.line_of, key_of_message(e));
  return name + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " " + e;
}

// ---------------------------------------------------------------------------
// The written form as a run file.

namespace {

// TOML lets a key stand without quotes only when it is made of ASCII letters, digits, '_' and '-';
// an empty key needs quotes too. The cast is needed because isalnum is undefined for a negative
// char.
bool bare_key(const std::string& k) {
  if (k.empty()) return false;
  for (const char c : k) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string key_text(const std::string& k) { return bare_key(k) ? k : toml_text(KeyValue{k}); }

// Writes a JSON value as TOML on a single line, nested lists and tables included, an object
// becoming an inline table such as { a = 1, b = 2 }.
std::string value_text(const OJ& v) {
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Tested before the signed case, because is_number_integer holds for unsigned numbers too and a
  // value above the int64_t range would come out wrong through it.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return float_text(v.get<double>());
  if (v.is_string()) return toml_text(KeyValue{v.get<std::string>()});
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i > 0 ? ", " : "") + value_text(v[i]);
    return out + "]";
  }
  std::string out = "{";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    out += (first ? " " : ", ") + key_text(it.key()) + " = " + value_text(*it);
    first = false;
  }
  return out + (first ? "}" : " }");
}

// Gathers the text of a run file. One writer serves the whole file, since it remembers which keys
// it has explained.
class TextWriter {
 public:
  std::string out;

  // The keys of obj (a table or an entry) under their table's name.
  void keys(const OJ& obj, const std::string& generic_prefix, std::initializer_list<const char*> skip = {}) {
    // The prefix is the generic name of the table, with [] for an entry's number and * for a
    // species, so that the same key of different entries shares one explanation. skip names the
    // keys the caller writes elsewhere or leaves out.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (std::find_if(skip.begin(), skip.end(), [&](const char* s) { return it.key() == s; }) != skip.end()) continue;
      const std::string generic = generic_prefix + "." + it.key();
      // The help comment goes above the first use of a key only: the second reaction's rate is
      // written without it.
      if (std::find(explained_.begin(), explained_.end(), generic) == explained_.end()) {
        explained_.push_back(generic);
        if (const chem::KeyDoc* d = chem::key_doc(generic)) {
          out += "# " + (std::string(d->unit).empty() ? std::string() : "[" + std::string(d->unit) + "] ") + d->help + "\n";
        }
      }
      out += key_text(it.key()) + " = " + value_text(*it) + "\n";
    }
  }

 private:
  // The generic names met so far, those without a help text included.
  std::vector<std::string> explained_;
};

// What a reaction given by its rate comes to (a comment: the rate is the key).
std::string derived_comment(const chem::PairReaction& r) {
  // A contact rate has nothing to derive, so no comment follows it.
  if (r.kind == chem::RateKind::contact) return {};
  if (r.probability == 0.0) {  // derive_rates found none
    return "# derived: none (radsim model show FILE says why)\n";
  }
  char buf[160];
  // The radius is held in metres: 5e-10 is printed as 0.5 nm. Four digits are enough here, as the
  // line is a comment and is not read back.
  std::snprintf(buf, sizeof buf, "# derived (docs/CHEMISTRY.md): contact radius %.4g nm, probability %.4g at the first "
                "contact of an encounter\n", r.radius * 1e9, r.probability);
  return buf;
}

}  // namespace

// m must hold a chemistry, as its reactions are read directly below. The tables are written in a
// fixed order, whatever order the run file had, while species and entries keep theirs.
std::string chemistry_run_file_text(const Model& m, const std::string& heading) {
  const OJ form = chemistry_json(m);
  TextWriter w;
  std::istringstream h(heading);
  for (std::string line; std::getline(h, line);) w.out += line.empty() ? "#\n" : "# " + line + "\n";
  w.out += "\n[run]\n";
  w.keys(form.at("run"), "run");
  w.out += "\n[output]\n";
  w.keys(form.at("output"), "output");
  const OJ& ch = form.at("chemistry");
  w.out += "\n[chemistry]\n";
  // The plain keys have to come before the sub-tables: in TOML a key after the header
  // [chemistry.medium] would belong to that table. The names skipped are written by the loops
  // below.
  w.keys(ch, "chemistry", {"medium", "stepping", "species", "reactions", "first_order", "targets", "start"});
  for (const char* table : {"medium", "stepping"}) {
    w.out += "\n[chemistry." + std::string(table) + "]\n";
    w.keys(ch.at(table), "chemistry." + std::string(table));
  }
  for (const OJ& s : ch.at("species")) {
    // The name goes into the table's header and is skipped among the keys, since the reader
    // refuses a name key inside a species. key_text quotes a name that is no bare key, such as one
    // with a '+'.
    w.out += "\n[chemistry.species." + key_text(s.at("name").get<std::string>()) + "]\n";
    w.keys(s, "chemistry.species.*", {"name"});
  }
  for (const char* list : {"reactions", "first_order", "targets", "start"}) {
    for (std::size_t i = 0; i < ch.at(list).size(); ++i) {
      w.out += "\n[[chemistry." + std::string(list) + "]]\n";
      // A run file names its files; their digests are taken when it is read.
      w.keys(ch.at(list)[i], "chemistry." + std::string(list) + "[]", {"digest"});
      // The form's list and the model's reactions are taken to have the same order, so entry i of
      // one describes entry i of the other.
      if (std::string(list) == "reactions") w.out += derived_comment(m.chemistry->reactions[i]);
    }
  }
  return w.out;
}

// ---------------------------------------------------------------------------
// --set and the keys' values.

namespace {

std::string shared_key_problem(const std::string& name) {
  return name + ": a key of the three-particle model, which a chemistry does not read (a chemistry's keys: "
         "radsim model show FILE, docs/CHEMISTRY.md)";
}

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A value as --set gives it, in the types of a run file.
OJ text_value(const std::string& given) {
  const std::string t = trimmed(given);
  // A list is split at its outer commas and each item is read by this same function, so items may
  // be lists again. "[1, [2, 3]]" becomes the number 1 and a list of 2 and 3, as depth is 1 at the
  // inner comma.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    OJ items = OJ::array();
    const std::string inner = trimmed(t.substr(1, t.size() - 2));
    if (inner.empty()) return items;
    std::size_t at = 0;
    int depth = 0;
    // Runs one step past the end, where the last item, which no comma follows, is added.
    for (std::size_t k = 0; k <= inner.size(); ++k) {
      if (k < inner.size() && inner[k] == '[') ++depth;
      if (k < inner.size() && inner[k] == ']') --depth;
      if (k == inner.size() || (inner[k] == ',' && depth == 0)) {
        items.push_back(text_value(inner.substr(at, k - at)));
        at = k + 1;
      }
    }
    return items;
  }
  if (t == "true" || t == "yes") return true;
  if (t == "false" || t == "no") return false;
  // Quotes force a text: "10" in quotes stays a string and true in quotes is no boolean, since
  // numbers are tried only after this and booleans are compared with their quotes on.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    return t.substr(1, t.size() - 2);
  }
  const std::size_t digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // Digits alone, with or without a sign, are tried as a whole number, so 10 becomes an integer
  // while 1e3 becomes the floating-point 1000. Digits that parse_whole refuses go on to the
  // decimal reading.
  if (t.size() > digits && t.find_first_not_of("0123456789", digits) == std::string::npos) {
    if (const std::optional<int64_t> i = parse_whole(t)) return *i;
  }
  if (const std::optional<double> d = parse_decimal(t)) return *d;
  return t;
}

// Only a Text is interpreted; a value that already has a type keeps it, so a string "10" given as
// a string does not turn into a number. Lists are converted item by item.
OJ typed_value(const KeyValue& v) {
  if (const auto* t = std::get_if<KeyValue::Text>(&v.v)) return text_value(t->text);
  if (const auto* b = std::get_if<bool>(&v.v)) return *b;
  if (const auto* i = std::get_if<int64_t>(&v.v)) return *i;
  if (const auto* d = std::get_if<double>(&v.v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v.v)) return *s;
  OJ items = OJ::array();
  for (const KeyValue& item : std::get<std::vector<KeyValue>>(v.v)) items.push_back(typed_value(item));
  return items;
}

// The node of the written form that a key names, made when `make` holds
// and only its last table is missing; null and the problem otherwise.
OJ* node_of(OJ& form, const std::string& name, bool make, std::string& problem) {
  // The pointer returned leads into form: it is valid while form lives and until the table or list
  // holding it gains or loses an entry.
  const std::optional<std::vector<chem::KeyStep>> steps = chem::key_steps(name);
  if (!steps) {
    problem = "\"" + name + "\" is no key: names joined by dots, an entry of a list counted from 1 "
              "(chemistry.reactions[2].rate_per_M_s)";
    return nullptr;
  }
  // at is the node reached and said its name so far, as used in messages. For
  // chemistry.reactions[2].rate_per_M_s the walk goes from the root to chemistry, to the second
  // entry of its list of reactions, then to the key in that entry.
  OJ* at = &form;
  std::string said;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const chem::KeyStep& s = (*steps)[i];
    const bool last = i + 1 == steps->size();
    const std::string here = said.empty() ? s.name : said + "." + s.name;
    // A species by its name in the list of species.
    if (said == "chemistry.species" && at->is_array()) {
      OJ* found = nullptr;
      for (OJ& sp : *at) {
        if (sp.is_object() && sp.value("name", std::string()) == s.name) found = &sp;
      }
      // A species is addressed by its name alone; a number after the name is refused like an
      // unknown species.
      if (found == nullptr || s.index > 0) {
        std::vector<std::string> names;
        std::string list;
        for (const OJ& sp : *at) {
          names.push_back(sp.value("name", std::string()));
          list += (list.empty() ? "" : ", ") + names.back();
        }
        problem = here + ": the chemistry has no species \"" + s.name + "\" (its species: " + list +
                  "; a species is added in the run file)";
        return nullptr;
      }
      at = found;
      said = here;
      continue;
    }
    if (!at->is_object()) {
      problem = said + " is a value, not a table of keys";
      return nullptr;
    }
    if (said.empty() && s.name != "run" && s.name != "output" && s.name != "chemistry") {
      problem = "unknown key \"" + name + "\" (a chemistry's keys are under run, output and chemistry)";
      return nullptr;
    }
    // Only a key of a table or an entry that the form has may be added.
    if (!at->contains(s.name) && !(make && last && s.index == 0)) {
      problem = "unknown key \"" + name + "\"";
      std::vector<std::string> keys;
      for (auto it = at->begin(); it != at->end(); ++it) keys.push_back(it.key());
      if (!keys.empty()) problem += " (nearest known key: " + (said.empty() ? "" : said + ".") + chem::nearest_of(s.name, keys) + ")";
      return nullptr;
    }
    OJ& next = (*at)[s.name];
    at = &next;
    said = here;
    if (s.index > 0) {
      if (!at->is_array()) {
        problem = here + " is not a list: it has no entry [" + std::to_string(s.index) + "]";
        return nullptr;
      }
      if (static_cast<std::size_t>(s.index) > at->size()) {
        const bool entries = !at->empty() && at->front().is_object();
        problem = here + "[" + std::to_string(s.index) + "]: " + here + " has " + std::to_string(at->size()) +
                  (entries ? " entries (an entry is added in the run file)" : " items");
        return nullptr;
      }
      // Names count entries from 1 and the JSON list from 0, so [2] is element 1; the range was
      // checked just above.
      at = &(*at)[static_cast<std::size_t>(s.index - 1)];
      said = here + "[" + std::to_string(s.index) + "]";
    }
  }
  return at;
}

// Whether the name is a key of a chemistry's form (known by its generic
// name, or a species' key of a target's table).
bool known_generic(const std::string& name) {
  const std::string g = chem::generic_name(name);
  if (chem::key_doc(g) != nullptr) return true;
  // An item of a list: output.report_times_ps[3], ...position_nm[2].
  const std::size_t open = name.rfind('[');
  // Holds only for a number at the very end of the name: the list before the bracket is then
  // looked up, so one item can be named where the docs know the list as a whole.
  if (open != std::string::npos && name.back() == ']' && name.find('.', open) == std::string::npos) {
    return chem::key_doc(chem::generic_name(name.substr(0, open))) != nullptr;
  }
  return false;
}

}  // namespace

// Returns an empty string or the problem, and m is changed only on success. The order of the tests
// decides the message: shared run keys first, then keys of the other model, malformed names,
// unknown names, and last what the form and its reader refuse.
std::string set_chemistry_key(Model& m, const std::string& name, const KeyValue& value) {
  if (!m.chemistry) {
    return name + ": a key of a chemistry, and this model is the three-particle model (a chemistry is a run file "
           "with a [chemistry] table: docs/CHEMISTRY.md)";
  }
  if (name == "run.trials" || name == "run.seed" || name == "run.streams") {
    if (name == "run.streams") {
      const OJ v = typed_value(value);
      if (v.is_string() && v.get<std::string>() == "single") {
        return "run.streams: a chemistry runs on per-trial streams: the many-particle engine has no single stream";
      }
    }
    // These keys belong to both models, so the shared setter does the work, on a copy that a
    // refusal leaves behind.
    Model tried = m;
    if (std::string e = find_model_key(name)->set(tried, value); !e.empty()) return name + ": " + e;
    m = std::move(tried);
    return {};
  }
  // Tested before the search for unknown keys, so that a real key of the three-particle model is
  // explained rather than called unknown.
  if (find_model_key(name) != nullptr) return shared_key_problem(name);
  if (!chem::key_steps(name)) {
    return "\"" + name + "\" is no key: names joined by dots, an entry of a list counted from 1 "
           "(chemistry.reactions[2].rate_per_M_s)";
  }
  if (!known_generic(name)) {
    // The nearest key of the same table or entry, for a typing slip, else
    // of all of a chemistry's keys.
    const std::string generic = chem::generic_name(name);
    const std::size_t dot = generic.rfind('.');
    std::vector<std::string> leaves, all;
    for (const chem::KeyDoc& d : chem::chemistry_key_docs()) {
      const std::string n = d.name;
      all.push_back(n);
      // Collects the last parts of the keys in the same table: the first dot + 1 characters, the
      // dot included, have to agree and no further dot may follow. For chemistry.reactions[].rat
      // the candidates are the keys directly under chemistry.reactions[].
      if (dot != std::string::npos && n.size() > dot && n.compare(0, dot + 1, generic, 0, dot + 1) == 0 &&
          n.find('.', dot + 1) == std::string::npos) {
        leaves.push_back(n.substr(dot + 1));
      }
    }
    const std::string nearest = leaves.empty() ? chem::nearest_of(generic, all)
                                               : generic.substr(0, dot + 1) + chem::nearest_of(generic.substr(dot + 1), leaves);
    return "unknown key \"" + name + "\" (nearest known key: " + nearest +
           "; [] stands for an entry's number, * for a species)";
  }
  OJ form = chemistry_json(m);
  std::string problem;
  // make is true because a key that known_generic accepts may be absent from this model's form,
  // for instance an optional one not given so far.
  OJ* node = node_of(form, name, true, problem);
  if (node == nullptr) return problem;
  *node = typed_value(value);
  // A file named anew is read anew.
  const std::string leaf = name.substr(name.rfind('.') + 1);
  // Without this the entry would carry the digest of the file named before. The erase may move the
  // entry's other members, so node must not be used after it.
  if (leaf == "file" || leaf == "table_file") {
    const std::string entry = name.substr(0, name.rfind('.'));
    if (OJ* e = node_of(form, entry, false, problem); e != nullptr && e->is_object()) e->erase("digest");
  }
  // Read into a fresh model, so values that follow from the changed key are not left over from the
  // old one.
  Model changed;
  if (std::string e = chemistry_from_json(form, changed); !e.empty()) return e;
  m = std::move(changed);
  return {};
}

// Gives a copy, as the form it is found in ends with this call. With make false nothing is added:
// a key the form does not have gives nullopt.
std::optional<nlohmann::ordered_json> chemistry_key_json(const Model& m, const std::string& name) {
  if (!m.chemistry) return std::nullopt;
  OJ form = chemistry_json(m);
  std::string problem;
  const OJ* node = node_of(form, name, false, problem);
  if (node == nullptr) return std::nullopt;
  return *node;
}

// ---------------------------------------------------------------------------
// Two chemistries compared.

namespace {

// Every leaf of the form as (key, value), keys named as --set names them.
void leaves(const OJ& j, const std::string& path, std::vector<std::pair<std::string, const OJ*>>& out) {
  // Objects are walked down to their values, and lists of tables entry by entry with numbers from
  // 1. A plain or an empty list is one leaf, so it is compared and named as a whole. The pointers
  // in out lead into j, which has to outlive them.
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string at = path.empty() ? it.key() : path + "." + it.key();
      if (at == "chemistry.species" && it->is_array()) {
        for (const OJ& s : *it) {
          // Species go by name rather than number, so their keys can be matched between two
          // chemistries that list them in another order.
          const std::string sp = at + "." + s.value("name", std::string());
          for (auto k = s.begin(); k != s.end(); ++k) {
            if (k.key() != "name") out.emplace_back(sp + "." + k.key(), &*k);
          }
        }
        // The order of the species is theirs too: it numbers them.
        out.emplace_back(at, &*it);
        continue;
      }
      leaves(*it, at, out);
    }
    return;
  }
  if (j.is_array() && !j.empty() && j.front().is_object()) {
    for (std::size_t i = 0; i < j.size(); ++i) leaves(j[i], path + "[" + std::to_string(i + 1) + "]", out);
    return;
  }
  out.emplace_back(path, &j);
}

// A null pointer stands for a key that one side does not have. A list of tables is shown by its
// names only, as its full text would be too long for a message.
std::string value_said(const OJ* v) {
  if (v == nullptr) return "none";
  if (v->is_array() && !v->empty() && v->front().is_object()) {
    std::string names;
    for (const OJ& s : *v) names += (names.empty() ? "" : ", ") + s.value("name", std::string());
    return "[" + names + "]";
  }
  return value_text(*v);
}

}  // namespace

std::vector<std::string> chemistry_key_names(const Model& m) {
  std::vector<std::string> out;
  if (!m.chemistry) return out;
  // Must stay alive through the loop below, since leaves hands out pointers into it.
  const OJ form = chemistry_json(m);
  std::vector<std::pair<std::string, const OJ*>> all;
  leaves(form, "", all);
  for (const auto& [key, v] : all) {
    if (key != "chemistry.species") out.push_back(key);  // the order of the species is no key
  }
  return out;
}

// Returns an empty string when the forms agree, else a message on the first difference in the
// order of a's form. A species' own keys come before the list of species among the leaves, so a
// changed value is named by its key and the list is reached only when those agree.
std::string first_chemistry_difference(const Model& a, const Model& b, const std::string& name_a,
                                       const std::string& name_b) {
  if (!a.chemistry || !b.chemistry) {
    const auto what = [](const Model& m) { return m.chemistry ? "a chemistry" : "the three-particle model"; };
    return std::string("chemistry differs (") + what(a) + " in " + name_a + ", " + what(b) + " in " + name_b + ")";
  }
  const OJ fa = chemistry_json(a), fb = chemistry_json(b);
  std::vector<std::pair<std::string, const OJ*>> la, lb;
  leaves(fa, "", la);
  leaves(fb, "", lb);
  const auto find = [](const std::vector<std::pair<std::string, const OJ*>>& l, const std::string& key,
                       bool& present) -> const OJ* {
    for (const auto& [k, v] : l) {
      if (k == key) return present = true, v;
    }
    return present = false, nullptr;
  };
  const auto differs = [&](const std::string& key, const OJ* va, const OJ* vb) {
    return key + " differs (" + value_said(va) + " in " + name_a + ", " + value_said(vb) + " in " + name_b + ")";
  };
  for (const auto& [key, va] : la) {
    if (va == nullptr) continue;
    bool present = false;
    const OJ* vb = find(lb, key, present);
    // Values are compared by their JSON text, so there is no tolerance for numbers. A key that b
    // lacks is reported with "none" on its side.
    if (!present || vb == nullptr || va->dump() != vb->dump()) return differs(key, va, present ? vb : nullptr);
  }
  // Keys of both sides were compared above; what remains are those that only b has.
  for (const auto& [key, vb] : lb) {
    if (vb == nullptr) continue;
    bool present = false;
    find(la, key, present);
    if (!present) return differs(key, nullptr, vb);
  }
  return {};
}

}  // namespace radsim
