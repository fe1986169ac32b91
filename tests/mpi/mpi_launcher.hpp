// Starting radsim_mpi under the MPI launcher in the tests, and finding the
// process of one rank of a job the launcher started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support.hpp"

namespace radsim::test {

// The launcher's arguments for `ranks` ranks of radsim_mpi: no binding of
// a rank to one core, and more ranks than processors allowed (CI machines
// are small). Open MPI refuses to run as root without its two variables,
// which this sets in the tests' environment.
std::vector<std::string> launch(int ranks, const std::vector<std::string>& args);

// Runs the launcher and waits at most two minutes for it.
Completed run_mpi(int ranks, const std::vector<std::string>& args, const std::filesystem::path& dir);

// The process ids of the children of `parent` that are rank `rank` of an
// MPI job.
std::vector<pid_t> ranks_of(pid_t parent, int rank);

}  // namespace radsim::test
