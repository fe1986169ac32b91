// The checks of a model that involve more than one key: what each key's
// own range cannot tell.
#pragma once

#include <string>

#include "model/model.hpp"

namespace radsim {

// "" when the model can run, otherwise one line saying which keys and why.
std::string check_model(const Model& m);

// The step t >= 2 whose time (t - 1) * dt + t0, as the step computes it,
// is exactly `time` (s), or 0 when there is none.
int64_t step_at_time(double time, double dt, double t0);

}  // namespace radsim
