#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitizers/ and runs the test suite there (all but the longest
# repeats, below). Any report of
# either sanitizer fails the run. The arithmetic flags of the project
# (-ffp-contract=off) stay as they are, so the reference runs still match
# bit for bit.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-sanitizers
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Without the Python module: a sanitized shared module would need the
# sanitizer's runtime preloaded into the interpreter; the engine it calls is
# the one the suite checks here.
# The debug information is the line tables a report's stack needs (-g1),
# not the full one a debugger reads: a fifth less compiling. (At -O1 the
# heaviest files compile in 60 % of the time, but the suite then ran a
# quarter longer here: no gain in all.)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DRADSIM_TESTS=ON -DRADSIM_PYTHON=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The walks over every generator output (the table's entries, the deviates
# with log and exp in the lanes) are arithmetic on arrays the rest of the
# suite reads too; under the sanitizers they would only take minutes. The
# reference runs repeated on 1, 2, 3 and 8 threads run the code of the
# reference runs and of the pipeline tests, both of which run here, on
# 200-trial runs: under the sanitizers twelve minutes of processor time
# (40 % of the suite's) that find nothing those do not. So is the
# comparison of every file of 24 runs with particle 2 left idle and moved
# (three minutes here): the idle particle's steps run here in the test of
# where its deviates stop being made, and the bytes of the two paths are
# compared in the normal build.
# So is the walk over every generator output that forms the deviates'
# moments again (DeviateLaw), and the 20,000 one-step trials of the
# collector's test (ManyShortTrials), whose threads ThreadSanitizer checks
# and whose memory the other tests of the engine use alike.
# The runs refused their threads by a small address space (ThreadsRefused,
# and the bad-input rows of more threads than trials, which run in one)
# cannot run here at all: the sanitizers' shadow memory needs terabytes of
# address space; the normal build runs them.
# The statistical tests, which judge the model's numbers against theory or
# two samples against each other and run the same code as the rest of the
# suite many times over, are left to the normal build (they find what the
# sanitizers look for no better than the short runs of the same code):
# the quick validation suite and its control that fails, the identity of
# its numbers on one and three threads, the per-trial streams against the
# single stream in law, the switches' effects, the jump's end point
# against single steps, the touch probability against sub-stepped bridges,
# the many-particle engine's against its reference, the target problem, a
# pair of one species and its growing against its fixed small steps on a
# short track (its cells and steps run in the engine's other tests);
# and so the laws of independent reaction times against theory and their
# draws against their distribution functions, the placements of ion pairs
# and the pre-chemical stage's channels, distances and spurs against their
# laws, and two runs of two laws in validate (the method's, the stage's and
# the engine's code runs in their other tests here).
# So are validate's runs of every trial count from 1 to 64 (the same runs
# of the same cases, over and over), and the comparisons of whole runs'
# bytes whose code the other tests here run once: three of the four stops
# and resumes of a run (the per-trial one after a checkpoint stays), the
# lanes against the library and the table, the table formed in shares.
# So are the runs of many threads that ThreadSanitizer checks (the engine's
# bits on any thread count and window, the chunk pools, the pipeline's
# withdrawn predictions: their code on fewer threads runs here), a
# command's bytes on any thread count (its per-trial runs are the
# reference runs' here), three of the four pictures' tests (their time is
# the plotting interpreter's, which is not instrumented; the one that
# stays runs the command's code), the message of a build without FMA (a
# whole reference run for one line), and
# the reference runs with the table left to the machine (on one
# with the vector lanes, the lanes: the path of nearly every other run
# here; those with the table asked for stay), two of the three models
# of the pipeline's wrong predictions, and its bits on three and eight
# threads (two stay; ThreadSanitizer checks the pipeline on more).
# The statistical tests were a third of the suite's time here, these
# repeats a fifth (and the engine's statistical tests another seventh).
repeats='Plot.TheTrialCountGivesBandsAndErrorBars|Plot.WritesSvgOnRequestAndTheSameRunGivesTheSamePictures|Plot.AChemistrysRunDrawsItsCountsFromItsSummary|PerTrialRun.SameBytesOnAnyThreadCountAndOtherBytesForAnotherSeed|PerTrialEngine.AnyThreadsAndWindowGiveTheSequentialBits|Chunks.PoolsOfThreadsGiveTheBitsOfOneProcess|Pipeline.WithdrawnPredictionsLeaveNoTrace|MathLibraryCheck.BuildWithoutFmaIsNamedOnceAndTheRunGoesOn|Variants/ReferenceRun.MatchesIndependentImplementation/.*_table_auto|ReferencePerTrialRun.MatchesIndependentImplementation/.*_table_auto|MostPredictionsWrong.LeaveNoTrace/far|MostPredictionsWrong.LeaveNoTrace/mid|PipelineMatchesSequential.BitForBit/.*_3_threads|PipelineMatchesSequential.BitForBit/.*_8_threads|Validate.EveryTrialCountGivesItsTableOrARefusal|Validate.ACountThatLosesEveryOHGivesTheTableAndItsVerdict|StoppedRun.ResumedGivesTheRunDoneInOneGo/single_|StoppedRun.ResumedGivesTheRunDoneInOneGo/per_trial_sigint|LanesLibraryAndTableWriteTheSameBytes|GaussianTable.SharesFormedApartMakeTheSameTable'
statistical='ManyParticle.TheEngineAndItsReference|ManyParticle.TheTargetProblem|ManyParticle.APairOfOneSpecies|GrowingStepsAgreeWithFixedSmallSteps|Validate.QuickSuite|Validate.AReferenceWithTwiceTheDiffusionFails|Validate.TheNumbersAreThoseOfOneThread|StatisticallyTheSameModelAsTheSingleStream|ModelRuns.SwitchesMoveTheOutcomesTheRightWay|JumpEndPoint.IsTheLawOfKSingleSteps|TouchProbabilityIsThatOfSubSteppedBridges|Irt.AnIsolatedPairReactsAsTheoryHasIt|Irt.TheTargetProblemIsExact|Irt.FirstOrderDecayAndTargetHits|Irt.WaysOfDrawingTheSameLawAgree|Irt.TheDebyeLawOfChargedPairs|IrtLaws.EachPairLawAgainstItsDistributionFunction|IrtLaws.FirstOrderTimesAreExponential|IrtLaws.TheSpreadOfAnOlderPartner|AnIonPairStartsAsTheThreeParticleTrialsDo|Prechemistry.SampledChannelsComeInTheirRatios|Prechemistry.ElectronDistanceAndHoleHop|Prechemistry.SpursGiveTheirEnergyLaw|Validate.TwoRunsOfTwoLawsFail'
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
  -E "EveryUniformReadsSampleOfItself|EveryGeneratorOutput|ReferenceOnThreads|IdleParticle.LeftWhereItIs|MpiRun|MpiCheckpoint|ThreadsRefused|threads_beyond_the_trials|DeviateLaw|ManyShortTrials|$statistical|$repeats"
# radsim_mpi under the launcher (when it is built), without the leak
# check: the MPI library leaves its own allocations at exit. Of the jobs
# that keep a checkpoint only the short one, whose rank 0 writes it on a
# signal passed on by another rank: the resumed ones take over half a
# minute each here, and what they add to it, the checkpoint read by rank 0
# and sent to the others, runs in the refusals too.
ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -R 'MpiRun|MpiCheckpoint.ASignalToAnotherRank' --no-tests=ignore
