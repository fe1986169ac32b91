// Energy deposition events as a chemistry's start entries name them: the
// kinds of event of the pre-chemical stage of water (src/prechemistry/
// turns each into species), the species those make, and the CSV file of
// events a track-structure code writes,
//
//   trial,kind,x_nm,y_nm,z_nm[,electron_energy_eV][,deposit_eV]
//
// with a header line naming its columns, in any order, and one line an
// event: the trial it belongs to (a whole number >= 0), its kind (a name of
// kEventKindNames), its site in nm (read by shifting the decimal exponent,
// as every length of a chemistry), the energy of the electron an
// ionisation or an autoionisation sets free (on the lines of the kinds that
// set one free when the column is there: a number above 0, or "none" where
// the code followed that electron to an event of its own, so that the ion
// pair leaves no e-aq; without the column every such electron has the
// entry's default), and the energy the event deposited (eV; a trial's
// energy, for G-values, is the sum of its events'). Blank lines and lines
// starting with '#' are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radsim::chem {

inline constexpr int kEventKinds = 5;
// In the order of prechem::EventKind.
inline constexpr std::array<std::string_view, kEventKinds> kEventKindNames{
    "ionisation", "A1B1", "B1A1", "rydberg-diffuse", "dissociative-attachment"};
// Whether a kind's channels set an electron free (an ionisation, an
// autoionisation), so that the event carries that electron's energy.
inline constexpr std::array<bool, kEventKinds> kEventFreesElectron{true, false, true, true, false};
// The species the channels of the events make, by their names in a
// chemistry: a chemistry that starts from events has each of them.
inline constexpr std::array<std::string_view, 6> kEventProductNames{"e_aq", "OH", "H", "H2", "H3O_plus", "OH_minus"};

struct DepositEvent {
  int32_t kind = 0;                  // index in kEventKindNames
  std::array<double, 3> position{};  // m
  double electron_energy_eV = 1.0;   // of the electron it sets free
  bool with_electron = true;         // false: "none", the electron is another event's
};

struct DepositTrial {
  int64_t trial = 0;                 // as numbered in the file
  std::vector<DepositEvent> events;  // in the file's order
  double deposit_eV = 0.0;           // the sum of its events' deposits (0 without the column)
};

struct DepositFile {
  std::vector<DepositTrial> trials;  // in increasing trial number
  bool has_deposits = false;         // the file had the deposit_eV column
};

// Reads `text`; on a fault returns false with `error` naming the line (from
// 1) and what is wrong, and leaves `out` unspecified.
bool read_deposit_events(std::string_view text, double default_electron_energy_eV, DepositFile& out,
                         std::string& error);

// Reads the file at path: "" or "path: problem" ("path:4: unknown event
// kind ..."); digest is the FNV-1a digest of the bytes read
// (chemistry_csv.hpp). A file of no event is refused.
std::string read_deposit_file(const std::string& path, double default_electron_energy_eV, DepositFile& out,
                              std::string& digest);

}  // namespace radsim::chem
