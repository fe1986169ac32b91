// The geometry of a chemistry's targets: an axis made a unit vector, and
// where a point or a sphere lies against a cylinder (chem::Cylinder).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/chemistry.hpp"

namespace radsim::chem {

// The axis as a unit vector: one whose length is within 1e-12 of 1 is
// kept as it is (so that a unit axis read back is the same to the bit),
// any other divided by its length. "" or the problem (a zero or not
// finite axis).
std::string unit_axis(std::array<double, 3>& axis);

// The distance of p (m) from the cylinder, 0 inside it or on its surface.
double distance_to_cylinder(const Cylinder& c, const std::array<double, 3>& p);

// Whether p lies in the cylinder, its surface included.
bool inside_cylinder(const Cylinder& c, const std::array<double, 3>& p);

// Whether the whole ball of radius r about p lies in the cylinder.
bool ball_inside_cylinder(const Cylinder& c, const std::array<double, 3>& p, double r);

// Whether any point of the ball of radius r about p lies outside every
// one of the targets (a ball inside one target has none; a ball covered
// only by several together is taken to have some).
bool ball_reaches_outside(const std::vector<Target>& targets, const std::array<double, 3>& p, double r);

}  // namespace radsim::chem
