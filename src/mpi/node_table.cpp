#include "mpi/node_table.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>

namespace radsim::mpi {

NodeTable::NodeTable(MPI_Comm world, bool wanted, GaussianTableUse use, int32_t threads) {
  MPI_Comm_split_type(world, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node_);
  MPI_Comm_rank(node_, &node_rank_);
  MPI_Comm_size(node_, &node_size_);
  if (!wanted) return;
  if (node_size_ > 1 && form_shared(threads)) return;
  try {
    table_ = std::make_unique<GaussianTable>(threads);
  } catch (const std::bad_alloc&) {
    if (use == GaussianTableUse::always) {
      std::fprintf(stderr, "radsim_mpi: no memory for the table of Gaussian deviates; evaluating them as drawn\n");
    }
  }
}

bool NodeTable::form_shared(int32_t threads) {
  // One segment of the whole table, allocated by the first rank of the
  // machine; a failure (no room in the file system that backs shared
  // memory) leaves every rank to a table of its own.
  MPI_Comm_set_errhandler(node_, MPI_ERRORS_RETURN);
  double* base = nullptr;
  const MPI_Aint bytes = node_rank_ == 0 ? static_cast<MPI_Aint>(GaussianTable::kBytes) : 0;
  int ok = MPI_Win_allocate_shared(bytes, sizeof(double), MPI_INFO_NULL, node_, &base, &win_) == MPI_SUCCESS;
  MPI_Aint size = 0;
  int disp = 0;
  if (ok) ok = MPI_Win_shared_query(win_, 0, &size, &disp, &base) == MPI_SUCCESS;
  if (ok) ok = size >= static_cast<MPI_Aint>(GaussianTable::kBytes);
  int all_ok = 0;
  MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, node_);
  MPI_Comm_set_errhandler(node_, MPI_ERRORS_ARE_FATAL);
  if (!all_ok) {
    if (node_rank_ == 0) {
      std::fprintf(stderr, "radsim_mpi: no shared memory for the table of Gaussian deviates; each rank forms its own\n");
    }
    win_ = MPI_WIN_NULL;  // what was allocated stays until the end
    return false;
  }

  // The ranks' shares: one per thread of every rank of the machine.
  int mine = threads, first = 0, parts = 0;
  MPI_Exscan(&mine, &first, 1, MPI_INT, MPI_SUM, node_);
  if (node_rank_ == 0) first = 0;
  MPI_Allreduce(&mine, &parts, 1, MPI_INT, MPI_SUM, node_);
  MPI_Win_fence(MPI_MODE_NOPRECEDE, win_);
  GaussianTable::form_shares(base, first, mine, parts);
  MPI_Win_fence(MPI_MODE_NOSUCCEED, win_);
#ifdef MADV_POPULATE_READ
  // Maps the whole segment into this rank at once, rather than page by
  // page as the trials first read each page.
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(base) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(base) + GaussianTable::kBytes + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);  // a request; the table is right either way
#endif
  table_ = std::make_unique<GaussianTable>(GaussianTable::FormedElsewhere{}, base);
  return true;
}

NodeTable::~NodeTable() {
  table_.reset();
  if (win_ != MPI_WIN_NULL) MPI_Win_free(&win_);
  if (node_ != MPI_COMM_NULL) MPI_Comm_free(&node_);
}

}  // namespace radsim::mpi
