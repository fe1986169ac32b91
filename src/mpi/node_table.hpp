// The table of Gaussian deviates of a run on MPI ranks, held once per
// machine: the ranks of a machine (MPI_COMM_TYPE_SHARED) map one segment
// of shared memory, each forms its share of the entries on its threads,
// and all read the whole table once every share is formed. A rank alone on
// its machine forms a table of its own, as radsim run does.
//
// The step loop reads the table at random, so its pages must be huge ones
// (2 MiB): with 4 KiB pages nearly every read also misses the address
// translation cache, and runs of three or fifteen ranks on one machine took
// a quarter to a third longer (docs/PERFORMANCE.md). Shared memory comes in
// small pages unless the system is set up otherwise, and an MPI
// shared-memory window is mapped wherever the library chooses, which rules
// huge pages out; so the segment is a POSIX shared-memory object mapped by
// every rank at a 2 MiB boundary, whose formed pages are then collapsed
// into huge ones (MADV_COLLAPSE, Linux 6.1 on; the ranks of the machine
// each collapse a part on their threads). Its name is removed as soon as
// every rank has mapped it, so a job that is killed leaves nothing behind.
// Where huge pages cannot be had the table is the same, on small pages.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <memory>

#include "engines/run_config.hpp"
#include "vesk_chem_main/random/gaussian_table.hpp"

namespace radsim::mpi {

class NodeTable {
 public:
  // Collective over every rank of world. wanted: whether the run uses the
  // table (uses_gaussian_table, the same on every rank); use: what the run
  // asked for; threads: this rank's; how: the evaluation of the entries
  // (the same values either way). Without the memory for it the
  // deviates are evaluated as drawn, with a message when the table was
  // asked for; without shared memory each rank forms a table of its own.
  NodeTable(MPI_Comm world, bool wanted, GaussianTableUse use, int32_t threads, LogExp how);
  ~NodeTable();
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  // The table, or none.
  const GaussianTable* get() const { return table_.get(); }

 private:
  bool form_shared(int32_t threads, LogExp how);
  bool map_segment();
  void collapse(int first, int mine, int parts) const;

  MPI_Comm node_ = MPI_COMM_NULL;
  int node_rank_ = 0, node_size_ = 1;
  double* segment_ = nullptr;  // the shared entries, mapped at a 2 MiB boundary
  std::unique_ptr<GaussianTable> table_;
};

}  // namespace radsim::mpi
