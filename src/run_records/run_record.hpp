// Records of a run that leave the process to be taken up again: partial
// runs (a range of trials of a per-trial run, merged by radsim merge) and
// checkpoints. One writer and one reader serve both kinds.
//
// A record holds what the run is (every value that changes a result), which
// trials it covers, and the integer counts the results are formed from:
// trials counted in each histogram bin and outcome slot, and every removal
// of a species from the survival table (species, first step, clamped or
// not) of each trial, in trial order. From the counts of trials 1..ntrial,
// added up in trial order, the survival table, histograms and outcome
// fractions are exactly the doubles a run of all trials forms
// (records/survival.hpp), whatever processes ran which trials.
//
// A checkpoint also holds where its run stands and how the run writes its
// results (CheckpointState), so that a resumed run finishes exactly as the
// stopped one would have.
//
// The file: the eight bytes "RADSIMRR", the format version (32 bits), the
// length of the payload (64 bits), its CRC-32 (32 bits), all little-endian,
// then the payload, a CBOR document. It is written through a temporary file
// renamed into place (ResultFiles), so a reader sees a whole record or none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "engines/run_config.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

// 2: the run's definition holds its whole model.
inline constexpr uint32_t kRunRecordVersion = 2;

// The run a record belongs to: the values that decide its results. Two
// records can be merged only when all of them agree.
struct RunDefinition {
  Model model;              // every parameter (its output paths and switch aside)
  int32_t idum = 0;
  std::string input_table;  // CRC-32 of the mode-4 table in hex, "" in other modes
  std::string version;      // the program version that computed the counts

  bool operator==(const RunDefinition&) const = default;
};

RunDefinition definition_of(const RunConfig& cfg);

// The first field in which b differs from a, as "name differs (value in
// name_a, value in name_b)", or "" when they are the same run: the model's
// keys in the order of a run file, then the generator's seed cell, the
// mode-4 table and the program version.
std::string first_difference(const RunDefinition& a, const RunDefinition& b, const std::string& name_a,
                             const std::string& name_b);

// A run's configuration from its definition; distance_files as given.
RunConfig config_of(const RunDefinition& d, bool distance_files);

// A removal packed into 32 bits: species (2 bits), clamped (1 bit) and the
// first step (the rest; the survival table holds at most 10,000,000 steps).
inline uint32_t pack_removal(const Decrement& d) {
  return static_cast<uint32_t>(d.from_step) << 3 | (d.clamped ? 4u : 0u) | static_cast<uint32_t>(d.species);
}
inline Decrement unpack_removal(uint32_t v) {
  return Decrement{static_cast<int32_t>(v & 3u), static_cast<int32_t>(v >> 3), (v & 4u) != 0};
}

// What only a checkpoint holds, besides the counts of its trials.
struct CheckpointState {
  std::optional<Ran2> generator;  // single stream: the state after the record's last trial
  int32_t range_last = 0;         // the last trial the run runs (its --trial-range end, or ntrial)
  // The run's result files as absolute paths, "" for one it does not write;
  // output_dir is where the distance files go, report "" for standard output.
  std::string output_dir, trial_log, summary, partial, report;
  std::string gaussian_table = "auto";  // auto, yes or no
  double every_seconds = 600.0;         // at most this long between two checkpoints
  RadiusTable input_table;              // the mode-4 table (dist_mode 4 only)
  int32_t resumes = 0;                  // times the run was resumed before
  std::optional<PrecisionGoal> until;   // the run's precision goal, if it has one
};

struct RunRecord {
  std::string kind;  // "partial" or "checkpoint"
  RunDefinition run;
  bool distance_files = false;  // whether the run writes them (its output, not its results)
  int32_t first = 1, last = 0;  // trials covered, in order; none when last < first
  FateCounts fate_count{};
  std::vector<std::pair<uint32_t, uint32_t>> bins;  // (index into rdist_count, count), nonzero only
  std::vector<uint8_t> removals_per_trial;          // one entry per trial first..last
  std::vector<uint32_t> removals;                   // packed, trial after trial
  std::optional<std::string> trial_log;             // the trial log rows of these trials, when kept
  double wall_seconds = 0.0, cpu_seconds = 0.0;
  uint64_t deviates = 0;
  StepsTaken taken;  // the single steps and jumps of these trials
  // What the math library check found on the machine that ran these trials.
  bool math_matches_reference = true;
  std::string glibc;
  std::optional<CheckpointState> checkpoint;  // present exactly when kind is "checkpoint"

  // Appends the removals of a finished trial (the next one in order).
  void add_trial(const TrialState& tr);
  // Appends the removals of the trials of `next`, which follow these, as
  // add_trial of each of them would.
  void append_removals(const RunRecord& next);
  // The bin and outcome counts of accumulators that hold exactly these trials.
  void take_counts(const Accumulators& acc);
  // Adds these trials to accumulators that hold trials 1..first-1 (or are
  // fresh when first is 1), as adding the trials themselves would: the
  // removals trial by trial in order, the counts of bins and outcomes.
  void add_to(Accumulators& acc, int32_t ntrial) const;
};

// The file's bytes.
std::string encode_run_record(const RunRecord& r);

// Reads path into r. Returns "" or a message that starts with the path.
std::string read_run_record(const std::string& path, RunRecord& r);

// The bytes of the file at path, for decode_run_record. Returns "" or a
// message that starts with the path.
std::string read_run_record_bytes(const std::string& path, std::string& bytes);

// Decodes a file's bytes; messages start with `name`.
std::string decode_run_record(const std::string& bytes, const std::string& name, RunRecord& r);

// CRC-32 of the mode-4 table's radii and cumulative weights, as hex.
std::string table_checksum(const RadiusTable& t);

}  // namespace radsim
