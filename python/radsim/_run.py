"""radsim.run: one run of a model."""

import warnings

from . import _radsim
from ._radsim import Model
from ._result import Result


def run(model, *, trials=None, steps=None, streams=None, seed=None, threads=None,
        gaussian_table="auto", progress=None):
    """Run a model and return its Result.

    The same run as `radsim run` with the model's keys and these options:
    for the same model, options and seed every array of the Result equals,
    value for value, what the command writes to its files, on any number
    of threads.

    Arguments:
      model           a radsim.Model, or the name of a variant ("far", "mid",
                      "near"). It is not changed: the options below are set
                      on a copy, which becomes Result.model.
      trials          number of trials (the key run.trials, as --trials);
                      None: the model's.
      steps           time steps of 0.1 ps per trial, at most 10,000,000
                      (run.steps, as --steps); None: the model's.
      streams         "single", one random stream through the whole run in
                      which each trial starts where the one before ended
                      (the programs' own), or "per-trial", every trial its
                      own stream keyed by seed (run.streams, as --streams);
                      None: the model's.
      seed            key of the per-trial streams, an unsigned 64-bit
                      integer (run.seed, as --seed); only with per-trial
                      streams. None: the model's (1 unless set).
      threads         threads to run the trials on; None: every processor
                      this process may use (as radsim run). The results are
                      the same for any count.
      gaussian_table  "auto", "yes" or "no" (as --gaussian-table): read the
                      Gaussian deviates from a table of all of them formed
                      at the start (about 600 MB; "auto": when the run is
                      long enough to gain). The results are the same.
      progress        None, or a callable progress(trials_done, trials_total)
                      called on the calling thread about ten times a second
                      while trials are added, and once when the last is in.
                      An exception it raises stops the run and goes on.

    A bad key or value raises ValueError with the command line's message;
    a model that cannot run (check_model) raises ValueError too.

    The run releases the GIL: other Python threads go on meanwhile. Ctrl-C
    (SIGINT, or any signal whose handler raises) stops it: the trials in
    flight are let go, every thread of the run is joined, within about a
    second on runs of the default million steps per trial, and the
    KeyboardInterrupt goes on. A stopped run returns nothing: no partial
    result is ever given as a complete one.

    Returns a radsim.Result (help(radsim.Result) lists its arrays).
    """
    m = Model.variant(model) if isinstance(model, str) else model.copy()
    for key, value in (("run.trials", trials), ("run.steps", steps), ("run.streams", streams),
                       ("run.seed", seed)):
        if value is not None:
            m.set(key, value)
    if seed is not None and m["run.streams"] != "per-trial":
        raise ValueError("seed needs streams=\"per-trial\": the single stream always starts from the same state")
    if threads is None:
        threads = _radsim.usable_processors()
    raw = _radsim.run_model(m, threads, gaussian_table, progress)
    result = Result(m, raw)
    if not result.summary["math_library"]["matches_reference"]:
        warnings.warn(_radsim.MATH_LIBRARY_NOTICE, RuntimeWarning, stacklevel=2)
    return result

