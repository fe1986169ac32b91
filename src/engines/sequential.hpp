// The sequential loop: all trials of a run one after another on one
// stream, the run loop of the three programs' single-threaded form.
#pragma once

#include <cstdint>

#include "engines/run_config.hpp"
#include "records/records.hpp"
#include "vesk_chem_main/driver.hpp"
#include "vesk_chem_main/random/ran2.hpp"

namespace radsim {

// All trials of the run, one after another on one stream, each added to
// the accumulators after it ends; then their values are formed from the
// counts (finish_accumulators), ready to be written. A loop of its own over
// run_trial and apply_trial must call finish_accumulators before reading
// them. A run taken up again starts at trial `first` with g the state after
// trial first - 1 and the accumulators holding trials 1..first-1.
void run_trials(const RunTables& tab, Accumulators& acc, Ran2& g, const TrialCallback& on_trial,
                int32_t first = 1, const RunStop* stop = nullptr);

}  // namespace radsim
