#include "prechemistry/channels.hpp"

namespace radsim::prechem {

namespace {

using S = Species;

// docs/WATER.md, "The pre-chemical stage", gives the source of each ratio.
constexpr Channel kIonisation[] = {
    {"H3O+ + OH + e-aq", 1.0, 2, 0, Layout::ion_pair, {S::H3O_plus, S::OH, S::e_aq}, 3},
};
constexpr Channel kA1B1[] = {
    {"OH + H", 0.65, 1, 0, Layout::fragment_pair, {S::OH, S::H}, 2},
    {"relaxation", 0.35, 0, 0, Layout::none, {}, 0},
};
constexpr Channel kB1A1[] = {
    {"autoionisation: H3O+ + OH + e-aq", 0.55, 2, 0, Layout::ion_pair, {S::H3O_plus, S::OH, S::e_aq}, 3},
    {"H2 + 2 OH", 0.15, 2, 0, Layout::h2_two_oh, {S::H2, S::OH, S::OH}, 3},
    {"relaxation", 0.30, 0, 0, Layout::none, {}, 0},
};
constexpr Channel kRydbergDiffuse[] = {
    {"autoionisation: H3O+ + OH + e-aq", 0.50, 2, 0, Layout::ion_pair, {S::H3O_plus, S::OH, S::e_aq}, 3},
    {"relaxation", 0.50, 0, 0, Layout::none, {}, 0},
};
constexpr Channel kAttachment[] = {
    {"H2 + OH- + OH", 1.0, 2, 1, Layout::attachment, {S::OH, S::H2, S::OH_minus}, 3},
};

constexpr std::array<std::string_view, kEventKinds> kKindNames{
    "ionisation", "A1B1", "B1A1", "rydberg-diffuse", "dissociative-attachment"};

}  // namespace

std::string_view event_kind_name(EventKind k) { return kKindNames[static_cast<std::size_t>(k)]; }

std::optional<EventKind> event_kind_from_name(std::string_view name) {
  for (int i = 0; i < kEventKinds; ++i) {
    if (kKindNames[static_cast<std::size_t>(i)] == name) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

std::span<const Channel> channels(EventKind k) {
  switch (k) {
    case EventKind::ionisation: return kIonisation;
    case EventKind::a1b1: return kA1B1;
    case EventKind::b1a1: return kB1A1;
    case EventKind::rydberg_diffuse: return kRydbergDiffuse;
    case EventKind::attachment: return kAttachment;
  }
  return {};
}

}  // namespace radsim::prechem
