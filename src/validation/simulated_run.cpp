#include "validation/simulated_run.hpp"

#include <stdexcept>

namespace radsim::validation {

double SimulatedRun::survival(int s, int32_t t) const {
  const auto& r = removed[static_cast<std::size_t>(s)];
  const double at1 = static_cast<double>(trials - r[1]);
  return static_cast<double>(trials - r[static_cast<std::size_t>(t)]) / at1;
}

double SimulatedRun::lost(int s, int32_t t) const {
  return static_cast<double>(removed[static_cast<std::size_t>(s)][static_cast<std::size_t>(t)]) /
         static_cast<double>(trials);
}

SimulatedRun simulated_run(const RunTables& tab, const Accumulators& acc, int64_t trials) {
  SimulatedRun run;
  run.trials = trials;
  run.nstep = acc.nstep;
  for (int s = 1; s <= 3; ++s) {
    if (acc.surv_exact[static_cast<std::size_t>(s)]) {
      throw std::logic_error("validation: a survival row left the counts");
    }
    auto& r = run.removed[static_cast<std::size_t>(s)];
    r.assign(static_cast<std::size_t>(acc.nstep) + 1, 0);
    for (int32_t t = 1; t <= acc.nstep; ++t) {
      const std::size_t at = static_cast<std::size_t>(t - 1) * 3 + static_cast<std::size_t>(s - 1);
      r[static_cast<std::size_t>(t)] = r[static_cast<std::size_t>(t) - 1] + acc.surv_starts[at];
    }
  }
  run.edges = tab.rbin;
  run.fate = acc.fate_count;
  for (int pair = 0; pair < 2; ++pair) {
    auto& b = run.bins[static_cast<std::size_t>(pair)];
    b.assign(kSnapshots, std::vector<int64_t>(static_cast<std::size_t>(acc.nrbin), 0));
    for (int k = 1; k <= kSnapshots; ++k) {
      for (int32_t j = 0; j < acc.nrbin; ++j) {
        const std::size_t cell = (static_cast<std::size_t>(j) * kSnapshots + static_cast<std::size_t>(k - 1)) * 3 +
                                 static_cast<std::size_t>(pair + 1);
        b[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j)] = acc.rdist_count[cell];
      }
    }
  }
  return run;
}

}  // namespace radsim::validation
