// The written results: the survival report with its outcome line, and the
// two distance-distribution files.
#pragma once

#include <string>

#include "records/records.hpp"

namespace radsim {

// Survival lines at step 1 and every nout-th step (time in ps and the three
// survival fractions relative to step 1), then the outcome line.
std::string survival_report(const RunTables& tab, const Accumulators& acc);

// One line per bin 0..nrbin: the lower edge in nm and the ten snapshot
// histograms of the pair (1, j), j = 2 or 3.
std::string distance_file(const RunTables& tab, const Accumulators& acc, int j);

}  // namespace radsim
