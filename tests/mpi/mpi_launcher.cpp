#include "mpi_launcher.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../child_process.hpp"

namespace radsim::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> launch(int ranks, const std::vector<std::string>& args) {
  if (geteuid() == 0) {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  }
  std::vector<std::string> a = {RADSIM_MPIEXEC_NUMPROC_FLAG, std::to_string(ranks)};
  std::istringstream pre(RADSIM_MPIEXEC_PREFLAGS);
  for (std::string w; pre >> w;) a.push_back(w);
  a.push_back(RADSIM_MPI_PROGRAM);
  return with(a, args);
}

Completed run_mpi(int ranks, const std::vector<std::string>& args, const fs::path& dir) {
  Child c(RADSIM_MPIEXEC, launch(ranks, args), dir);
  Completed r;
  r.status = c.wait_at_most(120s);
  r.out = c.out();
  r.err = c.err();
  return r;
}

std::vector<pid_t> ranks_of(pid_t parent, int rank) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    std::string var;
    while (std::getline(env, var, '\0')) {
      if (var == "OMPI_COMM_WORLD_RANK=" + std::to_string(rank) || var == "PMI_RANK=" + std::to_string(rank)) {
        found.push_back(std::stoi(name));
      }
    }
  }
  return found;
}

}  // namespace radsim::test
