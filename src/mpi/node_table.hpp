// The table of Gaussian deviates of a run on MPI ranks, held once per
// machine: the ranks of a machine share one segment of memory (an MPI
// shared-memory window over the machine's communicator), each forms its
// share of the entries on its threads, and all read the whole table once
// every share is formed. A rank alone on its machine forms a table of its
// own, as radsim run does, on huge pages where the system grants them
// (shared segments come in small pages).
#pragma once

#include <mpi.h>

#include <cstdint>
#include <memory>

#include "vesk_chem_main/driver.hpp"
#include "vesk_chem_main/gaussian_table.hpp"

namespace radsim::mpi {

class NodeTable {
 public:
  // Collective over every rank of world. `use`: what the run asked for
  // (cfg.gaussian_table, with uses_gaussian_table deciding for all ranks
  // alike); threads: this rank's. Without the memory for it the deviates
  // are evaluated as drawn, with a message when the table was asked for.
  NodeTable(MPI_Comm world, bool wanted, GaussianTableUse use, int32_t threads);
  // Collective over the ranks of this machine (frees the window).
  ~NodeTable();
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  // The table, or none.
  const GaussianTable* get() const { return table_.get(); }
  // Whether it is shared with other ranks of this machine.
  bool shared() const { return win_ != MPI_WIN_NULL; }
  // Ranks of this machine.
  int node_ranks() const { return node_size_; }

 private:
  bool form_shared(int32_t threads);

  MPI_Comm node_ = MPI_COMM_NULL;
  int node_rank_ = 0, node_size_ = 1;
  MPI_Win win_ = MPI_WIN_NULL;
  std::unique_ptr<GaussianTable> table_;
};

}  // namespace radsim::mpi
