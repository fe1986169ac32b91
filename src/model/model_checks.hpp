// The checks of a model that involve more than one key: what each key's
// own range cannot tell.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.hpp"

namespace radsim {

// "" when the model can run, otherwise one line saying which keys and why.
std::string check_model(const Model& m);

// The step t >= 2 whose time (t - 1) * dt + t0, as the step computes it,
// is exactly `time` (s), or 0 when there is none.
int64_t step_at_time(double time, double dt, double t0);

// How far a snapshot time may lie from the time of the step it names,
// relative to that time: far more than the roundings of the decimal
// values (the time, dt and t0 each read to the nearest double, the step's
// product and sum each rounded: a few parts in 1e16), far less than the
// distance of two steps in any run whose t0 is not many steps long.
inline constexpr double kSnapshotTolerance = 1e-12;

// The step t >= 2 a snapshot time (s) names: the one whose time it is
// exactly, else the nearest whose time lies within kSnapshotTolerance of
// it (relative); 0 when none does.
int64_t snapshot_step(double time, double dt, double t0);

}  // namespace radsim
