// A per-trial run on the ranks of an MPI job (radsim_mpi run): rank 0
// hands out chunks of trials as ranks ask for work (engines/chunks.hpp),
// every rank, rank 0 included, runs its chunks on its threads
// (engines/chunk_runner.hpp) and sends back each chunk's counts as a run
// record, and rank 0 alone adds them up in trial order and writes the
// report, the distance files, the trial log and the summary: the bytes one
// radsim run with the same options writes, for any number of ranks and
// threads.
//
// Only the main thread of a rank calls MPI (MPI_THREAD_FUNNELED), and it
// never waits inside MPI: it tests its requests between short sleeps, so
// that a rank waiting for an answer or for the end of the run leaves its
// cores to the threads that run trials. Rank 0 writes nothing before every
// trial is in; a rank that dies ends the job (MPI's default error handling
// aborts it), so no report is ever made from part of the trials.
#pragma once

#include <mpi.h>

#include "engines/program.hpp"

namespace radsim::mpi {

// Call on every rank of world with the same cfg (per-trial streams) and
// out; only rank 0 writes. Returns the exit status of this rank: rank 0's
// is that of radsim run, the others' 0, or 1 on every rank when a result
// file cannot be written.
int run_on_ranks(MPI_Comm world, const RunConfig& cfg, const OutputOptions& out);

}  // namespace radsim::mpi
