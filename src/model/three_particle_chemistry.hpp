// The three-particle model as a chemistry (radsim model show far
// --chemistry): its three species, its two encounter reactions, its target
// and OH's scavenging, the ion pair it starts from, its times.
#pragma once

#include <string>

#include "model/model.hpp"

namespace radsim {

// The chemistry of a three-particle model m: species electron, oh and h3o
// with m's diffusion coefficients and charges; electron + oh and electron +
// h3o -> nothing with m's radii, probabilities and release margins (given
// by radius and probability); the target "target", m's cylinder on the z
// axis, slowing the electron and OH and with their rates inside it; OH's
// scavenging outside the targets as a first-order reaction (none when m
// has no scavenging test); an ion pair at m's site offset from the axis,
// by m's distance mode, fixed radius, contact distance and (mode 4) table;
// report times m's snapshot times, the end the time of m's last step, and
// fixed steps of m's time step from m's first time; m's trials, seed and
// medium. Contacts are looked for along the path, the contact rule of the
// continuous model (compare it with the three-particle engine under
// reactions.contact = "path"). The programs' own rules (a species removed
// in the target still reacting, ...; docs/MODEL.md) are not the
// chemistry's. "" or the problem (a mode 4 table that cannot be read).
std::string chemistry_of_three_particle(const Model& m, Model& out);

}  // namespace radsim
