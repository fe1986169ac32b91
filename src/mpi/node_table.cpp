#include "mpi/node_table.hpp"
#include "engines/run_config.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; the C library's headers may not name it yet
#endif

namespace radsim::mpi {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;
static_assert(GaussianTable::kBytes % kHuge == 0, "the table is a whole number of huge pages");

// A name for the segment that no other job uses: the process and the time.
void segment_name(char (&name)[64]) {
  const auto ns = std::chrono::steady_clock::now().time_since_epoch().count();
  std::snprintf(name, sizeof name, "/radsim_mpi.%d.%lld", static_cast<int>(getpid()), static_cast<long long>(ns));
}

// Creates the segment, at its full size, with room for it in the file
// system that holds shared memory (a full one would fail at the first
// write to a page, with a signal rather than an error).
bool create_segment(const char* name) {
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  struct statvfs fs {};
  const bool ok = fstatvfs(fd, &fs) == 0 &&
                  static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= GaussianTable::kBytes &&
                  ftruncate(fd, static_cast<off_t>(GaussianTable::kBytes)) == 0;
  close(fd);
  if (!ok) shm_unlink(name);
  return ok;
}

}  // namespace

NodeTable::NodeTable(MPI_Comm world, bool wanted, GaussianTableUse use, int32_t threads, LogExp how) {
  MPI_Comm_split_type(world, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node_);
  MPI_Comm_rank(node_, &node_rank_);
  MPI_Comm_size(node_, &node_size_);
  if (!wanted) return;
  if (node_size_ > 1) {
    if (form_shared(threads, how)) return;
    if (node_rank_ == 0) {
      std::fprintf(stderr, "radsim_mpi: no shared memory for the table of Gaussian deviates; each rank forms its own\n");
    }
  }
  try {
    table_ = std::make_unique<GaussianTable>(threads, how);
  } catch (const std::bad_alloc&) {
    if (use == GaussianTableUse::always) {
      std::fprintf(stderr, "radsim_mpi: no memory for the table of Gaussian deviates; evaluating them as drawn\n");
    }
  }
}

bool NodeTable::map_segment() {
  // The name comes from the first rank of the machine, which creates the
  // segment; every rank maps it at a 2 MiB boundary, so that its offsets
  // and addresses agree on the huge pages.
  char name[64] = {};
  int ok = 1;
  if (node_rank_ == 0) {
    segment_name(name);
    ok = create_segment(name);
  }
  MPI_Bcast(&ok, 1, MPI_INT, 0, node_);
  if (!ok) return false;
  MPI_Bcast(name, sizeof name, MPI_CHAR, 0, node_);
  int mapped = 0;
  if (const int fd = shm_open(name, O_RDWR, 0600); fd >= 0) {
    const std::size_t span = GaussianTable::kBytes + kHuge;
    void* room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED) {
      const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(room);
      const std::uintptr_t at = (start + kHuge - 1) & ~(std::uintptr_t{kHuge} - 1);
      void* m = mmap(reinterpret_cast<void*>(at), GaussianTable::kBytes, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED, fd, 0);
      if (at > start) munmap(room, at - start);
      const std::uintptr_t end = at + GaussianTable::kBytes;
      if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
      if (m != MAP_FAILED) {
        segment_ = static_cast<double*>(m);
        mapped = 1;
#ifdef MADV_HUGEPAGE
        madvise(m, GaussianTable::kBytes, MADV_HUGEPAGE);  // huge pages from the first write, where allowed
#endif
      } else {
        munmap(reinterpret_cast<void*>(at), GaussianTable::kBytes);
      }
    }
    close(fd);
  }
  int all = 0;
  MPI_Allreduce(&mapped, &all, 1, MPI_INT, MPI_MIN, node_);
  if (node_rank_ == 0) shm_unlink(name);  // every rank holds it now, or none needs it
  if (!all && segment_ != nullptr) {
    munmap(segment_, GaussianTable::kBytes);
    segment_ = nullptr;
  }
  return all != 0;
}

void NodeTable::collapse(int first, int mine, int parts) const {
  // This rank's part of the huge pages, on its threads, while the other
  // ranks collapse theirs; then each rank maps the whole segment with them.
  char* p = reinterpret_cast<char*>(segment_);
  const std::size_t n = GaussianTable::kBytes / kHuge;
  const std::size_t a = n * static_cast<std::size_t>(first) / static_cast<std::size_t>(parts);
  const std::size_t b = n * static_cast<std::size_t>(first + mine) / static_cast<std::size_t>(parts);
  auto part = [&](int k) {
    const std::size_t x = a + (b - a) * static_cast<std::size_t>(k) / static_cast<std::size_t>(mine);
    const std::size_t y = a + (b - a) * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(mine);
    if (y > x) madvise(p + x * kHuge, (y - x) * kHuge, MADV_COLLAPSE);
  };
  std::vector<std::thread> helpers;
  for (int k = 1; k < mine; ++k) {
    try {
      helpers.emplace_back(part, k);
    } catch (const std::system_error&) {
      part(k);
    }
  }
  part(0);
  for (std::thread& t : helpers) t.join();
  MPI_Barrier(node_);
  if (madvise(p, GaussianTable::kBytes, MADV_COLLAPSE) != 0) {
    // No huge pages to be had (an older kernel, or the system forbids
    // them): the small pages mapped at once rather than one by one as the
    // trials first read them.
#ifdef MADV_POPULATE_READ
    madvise(p, GaussianTable::kBytes, MADV_POPULATE_READ);
#endif
  }
}

bool NodeTable::form_shared(int32_t threads, LogExp how) {
  if (!map_segment()) return false;
  // The ranks' shares: one per thread of every rank of the machine.
  int mine = threads < 1 ? 1 : threads, first = 0, parts = 0;
  MPI_Exscan(&mine, &first, 1, MPI_INT, MPI_SUM, node_);
  if (node_rank_ == 0) first = 0;
  MPI_Allreduce(&mine, &parts, 1, MPI_INT, MPI_SUM, node_);
  GaussianTable::form_shares(segment_, first, mine, parts, how);
  // Every share is written before any rank reads the table.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  MPI_Barrier(node_);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  collapse(first, mine, parts);
  table_ = std::make_unique<GaussianTable>(GaussianTable::FormedElsewhere{}, segment_);
  return true;
}

NodeTable::~NodeTable() {
  table_.reset();
  if (segment_ != nullptr) munmap(segment_, GaussianTable::kBytes);
  if (node_ != MPI_COMM_NULL) MPI_Comm_free(&node_);
}

}  // namespace radsim::mpi
