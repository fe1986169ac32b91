# Bad arguments to the module: refused with TypeError or ValueError in the
# command line's words, never an internal name; a run that cannot start its
# threads raises and leaves the interpreter alive.
import os
import resource
import subprocess
import sys

import pytest

import radsim


def test_a_run_that_cannot_start_its_threads_raises_and_the_interpreter_lives_on():
    # An address space too small for the stacks of the threads asked for.
    code = (
        "import radsim\n"
        "try:\n"
        "    radsim.run('near', trials=20, steps=2000, threads=1000)\n"
        "except RuntimeError as e:\n"
        "    print('refused:', e)\n"
        "print('alive', radsim.run('near', trials=2, steps=200, threads=2).trials_run)\n"
    )

    def small_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    env = dict(os.environ, PYTHONPATH=os.environ["RADSIM_PACKAGE_PARENT"], OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", code], preexec_fn=small_address_space, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("refused: cannot start thread ") and lines[0].endswith("(ask for fewer threads)")
    assert lines[1] == "alive 2"


def test_a_directory_where_a_file_is_wanted_is_named_as_such(tmp_path):
    with pytest.raises(ValueError, match="cannot read the run file: Is a directory"):
        radsim.Model.from_toml(tmp_path)
    result = radsim.run("near", trials=2, steps=200, threads=1)
    (tmp_path / "file").write_text("earlier\n")
    with pytest.raises(NotADirectoryError, match="a file, where a directory is wanted"):
        result.save(tmp_path / "file")
    (tmp_path / "out" / "summary.json").mkdir(parents=True)
    (tmp_path / "out" / "report.txt").write_text("earlier\n")
    with pytest.raises(IsADirectoryError, match="summary.json: a directory, where a file is wanted"):
        result.save(tmp_path / "out")
    assert (tmp_path / "out" / "report.txt").read_text() == "earlier\n"  # nothing replaced
    assert (tmp_path / "file").read_text() == "earlier\n"
