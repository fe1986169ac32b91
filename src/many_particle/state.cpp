#include "many_particle/state.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "many_particle/reactions.hpp"
#include "many_particle/start_events.hpp"
#include "many_particle/tables.hpp"
#include "vesk_chem_main/random/gaussian.hpp"

namespace radsim::mp {

void Particles::compact(const std::vector<uint8_t>& gone) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (gone[i] != 0) continue;
    x[out] = x[i];
    y[out] = y[i];
    z[out] = z[i];
    species[out] = species[i];
    id[out] = id[i];
    ++out;
  }
  x.resize(out);
  y.resize(out);
  z.resize(out);
  species.resize(out);
  id.resize(out);
}

int64_t Particles::index_of(uint32_t particle) const {
  const auto it = std::lower_bound(id.begin(), id.end(), particle);
  return it != id.end() && *it == particle ? it - id.begin() : -1;
}

int64_t poisson(PhiloxStream& s, double m) {
  int64_t n = 0;
  while (m > 0.0) {
    const double part = std::min(m, 32.0);
    m -= part;
    const double u = s.next();
    double p = std::exp(-part), cdf = p;
    int64_t k = 0;
    while (u > cdf && p > 0.0) {
      ++k;
      p = p * part / static_cast<double>(k);
      cdf = cdf + p;
    }
    n += k;
  }
  return n;
}

namespace {

// Whether a drawn point lies in the entry's region (inside a target: on or
// inside its surface), counting the tries: the checks of a chemistry refuse
// a sphere or Gaussian that does not reach its region, so a run of a
// million misses is a fault, not bad luck worth waiting for.
bool in_region(const chem::Chemistry& c, const chem::StartEntry& st, std::size_t e, double x, double y, double z,
               int64_t& tries) {
  bool in = true;
  if (st.region == chem::Region::inside_target) {
    in = inside(c.targets[static_cast<std::size_t>(st.target)].shape, x, y, z);
  } else if (st.region == chem::Region::outside_targets) {
    for (const chem::Target& g : c.targets) in = in && !inside(g.shape, x, y, z);
  }
  if (!in && ++tries == 1000000) {
    throw std::runtime_error("start entry " + std::to_string(e + 1) + ": a million draws and none in its region");
  }
  return in;
}

}  // namespace

int64_t place_start(const Tables& t, int64_t trial, PhiloxStream& s, Particles& p, std::vector<int64_t>& reactions) {
  const chem::Chemistry& c = t.chem;
  int64_t energy = 0;
  for (std::size_t e = 0; e < c.start.size(); ++e) {
    const chem::StartEntry& st = c.start[e];
    switch (st.placement) {
      case chem::Placement::point:
        for (int64_t k = 0; k < st.count; ++k) p.add(st.species, st.position[0], st.position[1], st.position[2]);
        break;
      case chem::Placement::sphere: {
        const int64_t n = st.mean ? poisson(s, *st.mean) : st.count;
        const double r = st.radius, r2 = r * r;
        for (int64_t k = 0; k < n; ++k) {
          double x, y, z;
          int64_t tries = 0;
          do {
            double dx, dy, dz;
            do {
              dx = (2.0 * s.next() - 1.0) * r;
              dy = (2.0 * s.next() - 1.0) * r;
              dz = (2.0 * s.next() - 1.0) * r;
            } while ((dx * dx + dy * dy) + dz * dz > r2);
            x = st.centre[0] + dx, y = st.centre[1] + dy, z = st.centre[2] + dz;
          } while (!in_region(c, st, e, x, y, z, tries));
          p.add(st.species, x, y, z);
        }
        break;
      }
      case chem::Placement::gaussian: {
        const int64_t n = st.mean ? poisson(s, *st.mean) : st.count;
        // sample() has variance 1/2: sqrt(2) rms / sqrt(3) gives each
        // coordinate the variance rms^2 / 3.
        const double scale = std::sqrt(2.0 / 3.0) * st.rms;
        for (int64_t k = 0; k < n; ++k) {
          double x, y, z;
          int64_t tries = 0;
          do {
            const double gx = sample(s.next()), gy = sample(s.next()), gz = sample(s.next());
            x = st.centre[0] + scale * gx, y = st.centre[1] + scale * gy, z = st.centre[2] + scale * gz;
          } while (!in_region(c, st, e, x, y, z, tries));
          p.add(st.species, x, y, z);
        }
        break;
      }
      case chem::Placement::events:
        if (!t.events) throw std::invalid_argument("start entry " + std::to_string(e + 1) + ": events without their tables");
        energy += place_events(c, e, *t.events, trial, s, p);
        break;
      case chem::Placement::ion_pair: {
        const StartMeeting m = place_ion_pair(c, t.start, e, s, p);
        if (m.reaction < 0) break;
        ++reactions[static_cast<std::size_t>(m.reaction)];
        std::vector<Product> made;
        pair_products(t, c.reactions[static_cast<std::size_t>(m.reaction)], m.a, m.b, made);
        for (const Product& q : made) p.add(q.species, q.x, q.y, q.z);
        break;
      }
      case chem::Placement::file:
        place_file_event(t.start, e, trial, p);
        break;
    }
  }
  // The deposits of the trial's events of its start files, summed over the
  // files in eV and rounded to meV once, as an event entry's are.
  if (!t.start.energy.empty()) {
    energy += energy_meV(t.start.energy[static_cast<std::size_t>((trial - 1) % static_cast<int64_t>(t.start.energy.size()))]);
  }
  return energy;
}

namespace {
struct Axial {
  double s;    // along the axis, from the centre
  double rho;  // from the axis
};
Axial axial(const chem::Cylinder& c, double x, double y, double z) {
  const double dx = x - c.centre[0], dy = y - c.centre[1], dz = z - c.centre[2];
  const double s = (dx * c.axis[0] + dy * c.axis[1]) + dz * c.axis[2];
  const double px = dx - s * c.axis[0], py = dy - s * c.axis[1], pz = dz - s * c.axis[2];
  return {s, std::sqrt((px * px + py * py) + pz * pz)};
}
}  // namespace

bool inside(const chem::Cylinder& c, double x, double y, double z) {
  const Axial a = axial(c, x, y, z);
  return a.rho <= c.radius && std::fabs(a.s) <= c.half_length;
}

double surface_distance(const chem::Cylinder& c, double x, double y, double z) {
  const Axial a = axial(c, x, y, z);
  const double out_r = a.rho - c.radius, out_s = std::fabs(a.s) - c.half_length;
  if (out_r <= 0.0 && out_s <= 0.0) return std::min(-out_r, -out_s);
  const double er = std::max(out_r, 0.0), es = std::max(out_s, 0.0);
  return std::sqrt(er * er + es * es);
}

}  // namespace radsim::mp
