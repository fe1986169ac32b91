#include "run_records/run_record.hpp"

#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <utility>

#include "analyze_chem/sout_table.hpp"
#include "observables/record_bytes.hpp"
#include "trial_models/registry.hpp"
#include "model/model_json.hpp"
#include "model/model_keys.hpp"
#include "observables/species_survival.hpp"
#include "records/whole_file.hpp"
#include "run_records/run_summary.hpp"
#include "model/variants.hpp"
#include "records/version.hpp"
#include "engines/run_config.hpp"

namespace radsim {

namespace {

using nlohmann::json;

constexpr char kMagic[8] = {'R', 'A', 'D', 'S', 'I', 'M', 'R', 'R'};
constexpr std::size_t kHeader = 8 + 4 + 8 + 4;
// The keys of a record that are not an observable's.
constexpr const char* kEnvelope[] = {"kind",         "run",         "distance_files", "first_trial",
                                     "last_trial",   "trial_log",   "wall_time_s",    "cpu_time_s",
                                     "deviates_drawn", "steps_taken", "math_library",   "checkpoint"};

uint32_t crc32_of(const void* data, std::size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(data);
  while (n > 0) {  // zlib takes at most 2^32 - 1 bytes a call
    const uInt k = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    c = crc32(c, p, k);
    p += k;
    n -= k;
  }
  return static_cast<uint32_t>(c);
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
uint64_t get_le(const std::string& in, std::size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
  return v;
}

json generator_json(const Ran2& g) {
  json j;
  j["idum"] = g.idum;
  j["iv"] = g.IV;
  j["iy"] = g.IY;
  j["idum2"] = g.IDUM2;
  j["draws"] = g.draws;
  return j;
}

Ran2 generator_from(const json& j) {
  Ran2 g;
  g.idum = j.at("idum").get<int32_t>();
  g.IV = j.at("iv").get<std::array<int32_t, 32>>();
  g.IY = j.at("iy").get<int32_t>();
  g.IDUM2 = j.at("idum2").get<int32_t>();
  g.draws = j.at("draws").get<uint64_t>();
  return g;
}

json checkpoint_json(const CheckpointState& c) {
  json j;
  j["generator"] = c.generator ? generator_json(*c.generator) : json(nullptr);
  j["range_last_trial"] = c.range_last;
  j["output_dir"] = c.output_dir;
  j["trial_log"] = c.trial_log;
  j["summary"] = c.summary;
  j["partial"] = c.partial;
  j["gaussian_table"] = c.gaussian_table;
  j["every_s"] = c.every_seconds;
  j["input_table_rx"] = json::binary(to_bytes(c.input_table.RX));
  j["input_table_enum"] = json::binary(to_bytes(c.input_table.ENUM));
  j["resumes"] = c.resumes;
  // Kept only when there is something to keep: a checkpoint without them
  // reads as before.
  if (!c.report.empty()) j["report"] = c.report;
  if (c.until) {
    j["until_standard_error"] = {{"standard_error", c.until->standard_error},
                                 {"check_every", c.until->check_every},
                                 {"outcomes", c.until->outcomes}};
  }
  return j;
}

CheckpointState checkpoint_from(const json& j) {
  CheckpointState c;
  if (!j.at("generator").is_null()) c.generator = generator_from(j.at("generator"));
  c.range_last = j.at("range_last_trial").get<int32_t>();
  c.output_dir = j.at("output_dir").get<std::string>();
  c.trial_log = j.at("trial_log").get<std::string>();
  c.summary = j.at("summary").get<std::string>();
  c.partial = j.at("partial").get<std::string>();
  c.gaussian_table = j.at("gaussian_table").get<std::string>();
  c.every_seconds = j.at("every_s").get<double>();
  c.input_table.RX = from_bytes<double>(j.at("input_table_rx").get_binary());
  c.input_table.ENUM = from_bytes<double>(j.at("input_table_enum").get_binary());
  c.resumes = j.at("resumes").get<int32_t>();
  if (j.contains("report")) c.report = j.at("report").get<std::string>();
  if (j.contains("until_standard_error")) {
    const json& u = j.at("until_standard_error");
    PrecisionGoal& g = c.until.emplace();
    g.standard_error = u.at("standard_error").get<double>();
    g.check_every = u.at("check_every").get<int32_t>();
    g.outcomes = u.at("outcomes").get<std::vector<std::string>>();
  }
  return c;
}

// The checkpoint's state must fit the run and the trials it claims.
void check_checkpoint(const RunRecord& r) {
  if (!r.checkpoint) throw std::runtime_error("a checkpoint without the state of its run");
  const CheckpointState& c = *r.checkpoint;
  if (c.generator.has_value() != (r.run.model.run.streams == Streams::single)) {
    throw std::runtime_error("a generator state exactly when the run has the single stream");
  }
  if (c.range_last < r.last || c.range_last > r.run.model.run.trials) throw std::runtime_error("trial range outside the run");
  if (c.gaussian_table != "auto" && c.gaussian_table != "yes" && c.gaussian_table != "no") {
    throw std::runtime_error("an unknown choice of the table of Gaussian deviates");
  }
  if (!std::isfinite(c.every_seconds) || c.every_seconds < 0.0) throw std::runtime_error("a bad checkpoint interval");
  if (c.trial_log.empty() == r.trial_log.has_value()) {
    throw std::runtime_error("trial log rows exactly when the run writes a trial log");
  }
  if (c.input_table.RX.size() != c.input_table.ENUM.size()) throw std::runtime_error("a mode-4 table of unequal columns");
  const bool table = r.run.model.start.distance_mode == 4;
  if (table != !c.input_table.RX.empty() || (table && table_checksum(c.input_table) != r.run.input_table)) {
    throw std::runtime_error("a mode-4 table that is not the run's");
  }
  if (c.resumes < 0) throw std::runtime_error("a negative count of resumes");
  if (c.until) {
    if (!(c.until->standard_error > 0.0) || !std::isfinite(c.until->standard_error) || c.until->check_every < 1) {
      throw std::runtime_error("a precision goal that cannot be met");
    }
    if (r.run.model.run.streams != Streams::per_trial || r.first != 1) {
      throw std::runtime_error("a precision goal of a run that cannot have one");
    }
    for (const std::string& name : c.until->outcomes) {
      // An outcome fraction, or a chemistry's count ("species_counts.e_aq").
      if (!outcome_slot(name) && name.find('.') == std::string::npos) {
        throw std::runtime_error("a precision goal of an unknown outcome " + name);
      }
    }
  }
}

json definition_json(const RunDefinition& d) {
  json j;
  j["model"] = json::parse(model_json(d.model).dump());
  j["idum"] = d.idum;
  j["input_table_crc32"] = d.input_table;
  j["version"] = d.version;
  // Only a run of another trial model than the one its model selects says
  // which: the records of those runs read as before.
  if (!d.trial_model.empty()) j["trial_model"] = d.trial_model;
  return j;
}

RunDefinition definition_from(const json& j) {
  RunDefinition d;
  if (const std::string e = model_from_json(j.at("model"), d.model); !e.empty()) {
    throw std::runtime_error("its model: " + e);
  }
  d.idum = j.at("idum").get<int32_t>();
  d.input_table = j.at("input_table_crc32").get<std::string>();
  d.version = j.at("version").get<std::string>();
  if (j.contains("trial_model")) d.trial_model = j.at("trial_model").get<std::string>();
  return d;
}

std::string shown(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

RunDefinition definition_of(const RunConfig& cfg) {
  RunDefinition d;
  d.model = cfg.model;
  d.idum = cfg.idum;
  d.input_table = cfg.model.start.distance_mode == 4 ? table_checksum(cfg.input_table) : "";
  d.version = kProgramVersion;
  d.trial_model = cfg.trial_model;
  return d;
}

std::string first_difference(const RunDefinition& a, const RunDefinition& b, const std::string& name_a,
                             const std::string& name_b) {
  if (std::string e = first_model_difference(a.model, b.model, name_a, name_b); !e.empty()) return e;
  const json ja = definition_json(a), jb = definition_json(b);
  for (const char* field : {"idum", "input_table_crc32", "version", "trial_model"}) {
    if (ja.value(field, json()) != jb.value(field, json())) {
      return std::string(field) + " differs (" + shown(ja.value(field, json())) + " in " + name_a + ", " + shown(jb.value(field, json())) +
             " in " + name_b + ")";
    }
  }
  return {};
}

RunConfig config_of(const RunDefinition& d, bool distance_files) {
  RunConfig cfg;
  cfg.model = d.model;
  cfg.model.output.distance_files = distance_files;
  cfg.idum = d.idum;
  cfg.trial_model = d.trial_model;
  return cfg;
}

void RunRecord::take_counts(const Observables& obs) {
  counts = json::object();
  obs.save(counts);
}

void RunRecord::add_to(Observables& obs, int32_t ntrial) const { obs.add_saved(counts, ntrial); }

std::string encode_run_record(const RunRecord& r) {
  json j = r.counts;
  j["kind"] = r.kind;
  j["run"] = definition_json(r.run);
  j["distance_files"] = r.distance_files;
  j["first_trial"] = r.first;
  j["last_trial"] = r.last;
  j["trial_log"] = r.trial_log ? json(*r.trial_log) : json(nullptr);
  j["wall_time_s"] = r.wall_seconds;
  j["cpu_time_s"] = r.cpu_seconds;
  j["deviates_drawn"] = r.deviates;
  if (!(r.taken == StepsTaken{})) {
    j["steps_taken"] = {r.taken.single_steps, r.taken.jumps, r.taken.most_single_steps, r.taken.most_jumps};
    // A fifth figure only where it is not 0: a record without one is written
    // as before this count existed, and read as 0.
    if (r.taken.jumps_without_gradient != 0) j["steps_taken"].push_back(r.taken.jumps_without_gradient);
  }
  j["math_library"] = {{"matches_reference", r.math_matches_reference}, {"glibc", r.glibc}};
  if (r.checkpoint) j["checkpoint"] = checkpoint_json(*r.checkpoint);
  const Bytes payload = json::to_cbor(j);

  std::string out(kMagic, sizeof kMagic);
  put_le(out, kRunRecordVersion, 4);
  put_le(out, payload.size(), 8);
  put_le(out, crc32_of(payload.data(), payload.size()), 4);
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return out;
}

std::string decode_run_record(const std::string& bytes, const std::string& name, RunRecord& r,
                              const TrialModel* model) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return name + ": not a radsim run record (a partial run or a checkpoint)";
  }
  if (bytes.size() < kHeader) return name + ": truncated (the file ends inside its header)";
  const uint64_t version = get_le(bytes, 8, 4);
  if (version != kRunRecordVersion) {
    return name + ": format version " + std::to_string(version) + ", but this build of radsim reads only version " +
           std::to_string(kRunRecordVersion);
  }
  const uint64_t length = get_le(bytes, 12, 8);
  const uint64_t available = bytes.size() - kHeader;
  if (length > available) {
    return name + ": truncated (" + std::to_string(available) + " of its " + std::to_string(length) +
           " bytes of data are there)";
  }
  if (length < available) return name + ": " + std::to_string(available - length) + " bytes after the end of the record";
  const uint32_t crc = static_cast<uint32_t>(get_le(bytes, 20, 4));
  if (crc32_of(bytes.data() + kHeader, length) != crc) return name + ": checksum mismatch: the file is damaged";
  try {
    json j = json::from_cbor(bytes.begin() + static_cast<std::ptrdiff_t>(kHeader), bytes.end());
    RunRecord out;
    out.kind = j.at("kind").get<std::string>();
    out.run = definition_from(j.at("run"));
    out.distance_files = j.at("distance_files").get<bool>();
    out.first = j.at("first_trial").get<int32_t>();
    out.last = j.at("last_trial").get<int32_t>();
    if (!j.at("trial_log").is_null()) out.trial_log = j.at("trial_log").get<std::string>();
    out.wall_seconds = j.at("wall_time_s").get<double>();
    out.cpu_seconds = j.at("cpu_time_s").get<double>();
    out.deviates = j.at("deviates_drawn").get<uint64_t>();
    if (j.contains("steps_taken")) {
      const auto t = j.at("steps_taken").get<std::vector<int64_t>>();
      if (t.size() != 4 && t.size() != 5) throw std::runtime_error("steps taken of neither 4 nor 5 figures");
      out.taken = StepsTaken{t[0], t[1], t[2], t[3], t.size() == 5 ? t[4] : 0};
    }
    out.math_matches_reference = j.at("math_library").at("matches_reference").get<bool>();
    out.glibc = j.at("math_library").at("glibc").get<std::string>();
    if (out.kind == "checkpoint") out.checkpoint = checkpoint_from(j.at("checkpoint"));
    // The counts must fit the run they claim to be of.
    const int64_t trials = static_cast<int64_t>(out.last) - out.first + 1;
    if (out.first < 1 || out.last > out.run.model.run.trials || trials < 0) throw std::runtime_error("trial range outside the run");
    // What is left are the observables' keys, to be checked by the
    // observables of the record's run.
    for (const char* envelope : kEnvelope) j.erase(envelope);
    out.counts = std::move(j);
    const Observables obs = model != nullptr ? model->observables() : run_observables(config_of(out.run, out.distance_files));
    if (const std::string e = obs.check_saved(out.counts, trials); !e.empty()) {
      throw std::runtime_error(e);
    }
    if (out.kind == "checkpoint") check_checkpoint(out);
    r = std::move(out);
  } catch (const std::exception& e) {
    return name + ": damaged record (" + e.what() + ")";
  }
  return {};
}

std::string read_run_record_bytes(const std::string& path, std::string& bytes) { return read_whole_file(path, bytes); }

std::string read_run_record(const std::string& path, RunRecord& r) {
  std::string bytes;
  if (std::string e = read_run_record_bytes(path, bytes); !e.empty()) return e;
  return decode_run_record(bytes, path, r);
}

std::string table_checksum(const RadiusTable& t) {
  uLong c = crc32(0L, Z_NULL, 0);
  for (const std::vector<double>* v : {&t.RX, &t.ENUM}) {
    for (std::size_t i = 0; i < v->size() && i <= static_cast<std::size_t>(kSoutRecords); ++i) {
      uint64_t bits;
      std::memcpy(&bits, &(*v)[i], sizeof bits);
      unsigned char b[8];
      for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(bits >> (8 * k));
      c = crc32(c, b, 8);
    }
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(c));
  return hex;
}

}  // namespace radsim
