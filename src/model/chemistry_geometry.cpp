/*
 * Measures points and balls against finite cylinders by splitting the offset from the centre into
 * a part along the axis and a distance from it. The distance and inside tests share this split,
 * which holds only for an axis of unit length, so unit_axis has to run first on an axis from
 * input.
 */
#include "model/chemistry_geometry.hpp"

#include <cmath>

namespace radsim::chem {

namespace {

// The position of p along the axis from the centre, and its distance from
// the axis.
void axial_radial(const Cylinder& c, const std::array<double, 3>& p, double& along, double& from_axis) {
  const double d[3] = {p[0] - c.centre[0], p[1] - c.centre[1], p[2] - c.centre[2]};
  along = d[0] * c.axis[0] + d[1] * c.axis[1] + d[2] * c.axis[2];
  // With the axial part taken away, the perpendicular offset is left; an axis of another length
  // would leave a wrong remainder.
  const double r[3] = {d[0] - along * c.axis[0], d[1] - along * c.axis[1], d[2] - along * c.axis[2]};
  from_axis = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

}  // namespace

std::string unit_axis(std::array<double, 3>& axis) {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (!std::isfinite(length) || !(length > 0.0)) return "an axis must be a direction: a vector of length above 0";
  if (std::fabs(length - 1.0) <= 1e-12) return {};
  for (double& a : axis) a /= length;
  return {};
}

double distance_to_cylinder(const Cylinder& c, const std::array<double, 3>& p) {
  double along = 0.0, from_axis = 0.0;
  axial_radial(c, p, along, from_axis);
  const double radial = std::fmax(from_axis - c.radius, 0.0);
  const double axial = std::fmax(std::fabs(along) - c.half_length, 0.0);
  // Past both the side and an end, the nearest point is on the rim: 3 out and 4 beyond give 5.
  return std::hypot(radial, axial);
}

bool inside_cylinder(const Cylinder& c, const std::array<double, 3>& p) {
  double along = 0.0, from_axis = 0.0;
  axial_radial(c, p, along, from_axis);
  return from_axis <= c.radius && std::fabs(along) <= c.half_length;
}

bool ball_inside_cylinder(const Cylinder& c, const std::array<double, 3>& p, double r) {
  double along = 0.0, from_axis = 0.0;
  axial_radial(c, p, along, from_axis);
  return from_axis + r <= c.radius && std::fabs(along) + r <= c.half_length;
}

bool ball_reaches_outside(const std::vector<Target>& targets, const std::array<double, 3>& p, double r) {
  for (const Target& t : targets) {
    if (ball_inside_cylinder(t.shape, p, r)) return false;
  }
  return true;
}

}  // namespace radsim::chem
