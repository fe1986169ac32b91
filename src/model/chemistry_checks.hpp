// The checks of a chemistry that involve more than one of its keys: what
// reading each entry on its own cannot tell (model_checks.hpp calls them).
#pragma once

#include <string>

#include "model/model.hpp"

namespace radsim {

// "" when the chemistry of m can run, otherwise one line naming the entry
// and why: a reaction that does not conserve charge, a rate that no
// contact radius or probability gives, two reactions of one pair, report
// times that do not increase or lie beyond the end, a start entry outside
// its region or one whose file is missing, malformed or changed, ...
std::string check_chemistry(const Model& m);

}  // namespace radsim
