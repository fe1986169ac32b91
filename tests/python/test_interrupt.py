# An interrupted run: KeyboardInterrupt from the progress callback or from
# Ctrl-C (SIGINT) ends it within a second on every engine, raises, and
# leaves no thread of it running; meanwhile the run holds no GIL.
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

import radsim

# Far more trials than run before the interruption: 20,000 steps a trial.
LONG = dict(trials=100_000, steps=20_000, gaussian_table="no")
# The sequential loop, the single stream's pipeline, the per-trial work sharing.
ENGINES = [pytest.param("single", 1, id="sequential"), pytest.param("single", 3, id="pipeline"),
           pytest.param("per-trial", 3, id="per-trial")]


def threads_of_this_process():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("streams,threads", ENGINES)
def test_keyboard_interrupt_from_the_progress_callback(streams, threads):
    before = threads_of_this_process()
    raised = []

    def progress(done, total):
        assert total == LONG["trials"]
        if done > 0:
            raised.append(time.monotonic())
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        radsim.run("far", streams=streams, threads=threads, progress=progress, **LONG)
    assert time.monotonic() - raised[0] < 1.0
    assert threads_of_this_process() == before


CHILD = """
import os, sys
sys.path.insert(0, os.environ["RADSIM_PACKAGE_PARENT"])
import radsim
before = len(os.listdir("/proc/self/task"))
print("running", flush=True)
try:
    # No progress callback: a call into Python code would take the signal
    # itself; the run has to notice it on its own.
    radsim.run("far", streams=sys.argv[1], threads=int(sys.argv[2]),
               trials=100000, steps=20000, gaussian_table="no")
    print("completed", flush=True)
except KeyboardInterrupt:
    print("interrupted", before, len(os.listdir("/proc/self/task")), flush=True)
"""


@pytest.mark.parametrize("streams,threads", ENGINES)
def test_sigint_ends_the_run_within_a_second(streams, threads):
    child = subprocess.Popen([sys.executable, "-I", "-B", "-c", CHILD, streams, str(threads)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(0.5)  # well into the trials
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answered, _, _ = select.select([child.stdout], [], [], 10.0)
        assert answered, "the run went on after SIGINT"
        said = child.stdout.readline().split()
        elapsed = time.monotonic() - sent
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
    assert said[0] == "interrupted"
    assert said[1] == said[2]  # the threads of the process before the run and after it
    assert elapsed < 1.0


def test_the_run_releases_the_gil():
    # Another Python thread runs all along: the longest pause between two
    # turns of its loop stays far below the run's length. With the GIL held
    # through the run, that pause would be the whole run.
    longest = [0.0]
    running = threading.Event()
    done = threading.Event()

    def spin():
        last = time.monotonic()
        running.set()
        while not done.is_set():
            now = time.monotonic()
            longest[0] = max(longest[0], now - last)
            last = now

    spinner = threading.Thread(target=spin)
    spinner.start()
    running.wait()
    try:
        t0 = time.monotonic()
        radsim.run("near", trials=200, steps=20_000, threads=1, gaussian_table="no")
        took = time.monotonic() - t0
    finally:
        done.set()
        spinner.join()
    assert took > 0.2  # long enough to tell
    assert longest[0] < 0.1
