// The mid deliverable: the full run with its own parameter set.
#include "vesk_chem_main/program.hpp"

int main() { return radsim::run_program(radsim::RunConfig::for_variant(radsim::kMid), {}); }
