// What an energy deposition event in liquid water leaves at about 1 ps:
// the kinds of event, and for each kind its dissociation channels with
// their branching ratios, the species each channel makes, the water and
// electrons it takes, and how its products are laid out around the event's
// site. docs/WATER.md gives the source of every channel and ratio.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "prechemistry/water_species.hpp"

namespace radsim::prechem {

enum class EventKind : int32_t {
  ionisation,       // H2O+ and an electron of a given energy
  a1b1,             // the A1B1 excited state
  b1a1,             // the B1A1 excited state
  rydberg_diffuse,  // the Rydberg (A+B, C+D) and diffuse-band excited states
  attachment,       // dissociative attachment of a subexcitation electron
};
inline constexpr int kEventKinds = 5;

// The names of the event kinds in an events file: "ionisation", "A1B1",
// "B1A1", "rydberg-diffuse", "dissociative-attachment".
std::string_view event_kind_name(EventKind k);
std::optional<EventKind> event_kind_from_name(std::string_view name);

// Where a channel puts its products (prechemistry.hpp draws the positions;
// `a` is the molecular spacing of water, the site the event's position):
enum class Layout : int32_t {
  none,           // relaxation to the ground state: nothing
  ion_pair,       // the hole hops, then transfers its proton to a neighbour: OH and H3O+ a apart
                  // about the hole's end; the electron thermalised from the site
  fragment_pair,  // OH and H a apart about the site, on a random axis
  h2_two_oh,      // H2 at the site, one OH a from it on either side along a random axis (O(1D) + H2O)
  attachment,     // OH a/2 on one side of the site, H2 a/2 and OH- 3a/2 on the other (H- + H2O)
};

struct Channel {
  std::string_view name;
  double ratio = 0.0;       // branching ratio within its event kind
  int32_t water = 0;        // water molecules the channel takes from the medium
  int32_t electrons = 0;    // electrons it takes in (1 for dissociative attachment)
  Layout layout = Layout::none;
  std::array<Species, 3> products{};  // products[0 .. n_products)
  int32_t n_products = 0;
  // The atoms and charge of the products.
  Composition made() const {
    Composition c;
    for (int32_t i = 0; i < n_products; ++i) c += composition(products[static_cast<std::size_t>(i)]);
    return c;
  }
  // The atoms and charge the channel takes: its water and electrons.
  Composition taken() const { return water * kWater + electrons * kElectron; }
};

// The channels of an event kind, in the order their ratios are summed when
// one is drawn (the last takes whatever rounding leaves above the sum of the
// others).
std::span<const Channel> channels(EventKind k);

}  // namespace radsim::prechem
