// A per-trial run on the ranks of an MPI job (radsim_mpi run): rank 0
// hands out chunks of trials as ranks ask for work (run_flow/chunks.hpp),
// every rank, rank 0 included, runs its chunks on its threads
// (run_flow/chunk_runner.hpp) and sends back each chunk's counts as a run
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
//
// With out.checkpoint rank 0 alone keeps the checkpoint
// (run_flow/checkpoint.hpp): the state after the last trial its collector
// added in trial order, the format radsim run writes and reads. A
// termination signal (SIGINT, SIGTERM, SIGHUP; launchers pass them to
// every rank) is only recorded on any rank: rank 0 writes the checkpoint
// and then ends the job with MPI_Abort and the status 128 + the signal;
// another rank tells rank 0 and works on until it is ended, so that no
// rank dies while the checkpoint is still to be written; a rank with no
// trials left passes one on as it waits for the end of the job.
#pragma once

#include <mpi.h>

#include "run_flow/run_flow.hpp"
#include "run_records/run_record.hpp"
#include "engines/run_config.hpp"

namespace radsim::mpi {

// Call on every rank of world with the same cfg (per-trial streams), out
// and resume; only rank 0 writes. resume, when given, is the checkpoint
// the run goes on from (as for run_program): its trials are not run again.
// Returns the exit status of this rank: rank 0's is that of radsim run,
// the others' 0, or 1 on every rank when a result file cannot be written.
int run_on_ranks(MPI_Comm world, const RunConfig& cfg, const OutputOptions& out, const RunRecord* resume = nullptr);

}  // namespace radsim::mpi
