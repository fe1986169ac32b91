#include "analyze_chem/output.hpp"

#include "records/result_field.hpp"
#include "records/numerics.hpp"

namespace radsim {

std::string survival_report(const RunTables& tab, const Accumulators& acc) {
  const Analyze2& p = tab.analyze2;
  std::string out;
  std::string line;
  for (int32_t t = 1; t <= p.nstep; ++t) {
    if (t != 1 && t % p.nout != 0) continue;
    line.clear();
    append_field(line, time_of_step(t, p.dt, p.t0) / 1e-12);
    for (int32_t s = 1; s <= 3; ++s) append_field(line, acc.surv_at(s, t) / acc.surv_at(s, 1));
    out += line;
    out += '\n';
  }
  line.clear();
  for (const Outcome& o : kOutcomeLine) append_field(line, acc.fate[o.slot]);
  out += line;
  out += '\n';
  return out;
}

std::string distance_file(const RunTables& tab, const Accumulators& acc, int j) {
  std::string out;
  out.reserve(static_cast<std::size_t>(tab.nrbin + 1) * 166);
  for (int32_t b = 0; b <= tab.nrbin; ++b) {
    append_field(out, tab.rbin[static_cast<std::size_t>(b)] / 1e-9);
    for (int32_t k = 1; k <= kSnapshots; ++k) append_field(out, acc.rdist_at(j, k, b));
    out += '\n';
  }
  return out;
}

}  // namespace radsim
