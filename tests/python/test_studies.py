# Studies from Python against the command line: a run that stops at a
# standard error stops where `radsim run --until-standard-error` stops and
# is that run; radsim.sweep is `radsim sweep` (its files byte for byte, its
# table the values of sweep.csv) and each of its points is radsim.run of
# the point's model; the refusals carry the command line's messages.
import csv
import json
import os
import subprocess

import numpy as np
import pytest

import radsim

STEPS = 3000


def same_result(a, b):
    """Two Results of the same run: every array and every fraction equal."""
    assert np.array_equal(a.survival, b.survival)
    assert np.array_equal(a.distances, b.distances)
    assert np.array_equal(a.trials, b.trials)
    assert a.outcomes == b.outcomes
    assert a.outcome_intervals_95 == b.outcome_intervals_95
    assert np.array_equal(a.survival_intervals_95, b.survival_intervals_95, equal_nan=True)


def without_times(summary):
    return {k: v for k, v in summary.items() if k not in ("wall_time_s", "cpu_time_s", "threads")}


def test_a_run_stops_at_the_standard_error_where_the_command_stops(tmp_path, radsim_cli):
    goal = dict(until_standard_error=0.05, check_every=20, until_standard_error_of=["pair_reaction", "ran_to_end"])
    done = radsim_cli(["run", "near", "--streams", "per-trial", "--seed", "4", "--trials", "400", "--steps",
                       str(STEPS), "--threads", "1", "--gaussian-table", "no", "--until-standard-error", "0.05",
                       "--check-every", "20", "--until-standard-error-of", "ran_to_end,pair_reaction",
                       "--summary", "summary.json", "--trial-log", "trial_log.csv"], tmp_path)
    assert done.returncode == 0, done.stderr
    summary = json.loads((tmp_path / "summary.json").read_text())
    stopped = radsim.run("near", trials=400, steps=STEPS, streams="per-trial", seed=4, threads=3,
                         gaussian_table="no", **goal)
    # Stopped early, at a check, where the command stopped.
    assert stopped.trials_run == summary["trials_run"] < 400
    assert stopped.trials_run % 20 == 0
    assert stopped.summary["until_standard_error"]["reached"]
    assert without_times(stopped.summary) == without_times(summary)
    assert stopped.outcome_intervals_95 == summary["outcome_intervals_95"]
    species = ["species1", "species2", "species3"]
    for k, time in enumerate(summary["survival_intervals_95"]["time_ps"]):
        for s, name in enumerate(species):
            want = summary["survival_intervals_95"][name][k]  # null after the last step: NaN
            got = stopped.survival_intervals_95[k, s]
            assert (list(got) == want) if want is not None else np.isnan(got).all(), (time, name)
    py_dir = tmp_path / "py"
    stopped.save(py_dir)
    assert (py_dir / "trial_log.csv").read_bytes() == (tmp_path / "trial_log.csv").read_bytes()
    assert (py_dir / "report.txt").read_text() == done.stdout
    # And it is the run of that many trials.
    plain = radsim.run("near", trials=stopped.trials_run, steps=STEPS, streams="per-trial", seed=4, threads=2,
                       gaussian_table="no")
    same_result(stopped, plain)
    assert stopped.model == plain.model


# the command's arguments after "run near", the keyword arguments of radsim.run
REFUSED_GOALS = [
    pytest.param(["--until-standard-error", "0.1"], dict(until_standard_error=0.1), id="single-stream"),
    pytest.param(["--streams", "per-trial", "--until-standard-error", "0.1", "--until-standard-error-of", "bogus"],
                 dict(streams="per-trial", until_standard_error=0.1, until_standard_error_of=["bogus"]),
                 id="unknown-outcome"),
]


@pytest.mark.parametrize("args,kwargs", REFUSED_GOALS)
def test_a_goal_that_cannot_run_is_refused_with_the_command_lines_message(tmp_path, radsim_cli, args, kwargs):
    done = radsim_cli(["run", "near", "--trials", "10", *args], tmp_path)
    assert done.returncode == 2
    with pytest.raises(ValueError) as refused:
        radsim.run("near", trials=10, threads=1, **kwargs)
    assert done.stderr == f"radsim: {refused.value}\n"


VARY = {"start.site_offset_nm": "1.2:3:2", "target.radius_nm": [1.0, 1.5]}
SWEEP = dict(trials=10, steps=STEPS, seed=5, gaussian_table="no")


@pytest.fixture(scope="module")
def command_sweep(tmp_path_factory):
    """The sweep of VARY made by radsim sweep: its directory."""
    out = tmp_path_factory.mktemp("cli") / "sweep"
    done = subprocess.run([os.environ["RADSIM_CLI"], "sweep", "near", "--vary", "start.site_offset_nm=1.2:3:2",
                           "--vary", "target.radius_nm=1.0,1.5", "--trials", "10", "--steps", str(STEPS), "--seed",
                           "5", "--gaussian-table", "no", "--threads", "2", "--format", "none", "--no-progress",
                           "--out", str(out)], capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    return out


def same_sweep_files(a, b):
    """Two sweep directories with the same files, byte for byte (the
    summaries but for their times and threads)."""
    files = sorted(p.relative_to(a) for p in a.rglob("*") if p.is_file())
    assert files == sorted(p.relative_to(b) for p in b.rglob("*") if p.is_file())
    for f in files:
        if f.name == "summary.json":
            assert without_times(json.loads((a / f).read_text())) == without_times(json.loads((b / f).read_text()))
        else:
            assert (a / f).read_bytes() == (b / f).read_bytes(), f


def test_a_sweep_is_the_commands_sweep_and_its_points_are_runs(tmp_path, command_sweep):
    table = radsim.sweep("near", VARY, threads=3, out=tmp_path / "py", **SWEEP)
    same_sweep_files(command_sweep, tmp_path / "py")
    # The points differ, so that a value not set at a point would show.
    assert len({r.distances.tobytes() for r in table.results}) >= 3

    # The table holds the values of sweep.csv, point after point, the first key outermost.
    with open(command_sweep / "sweep.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(table) == len(rows) == 4
    assert table.column("start.site_offset_nm") == [1.2, 1.2, 3.0, 3.0]
    assert table.column("target.radius_nm") == [1.0, 1.5, 1.0, 1.5]
    for row, want in zip(table, rows):
        assert list(row) == list(want)
        for name, text in want.items():
            assert row[name] == (None if text == "" else float(text)), name

    # Each point is the run of its model, with the same seed at every point.
    for k in (0, 3):
        model = radsim.Model.variant("near")
        model["start.site_offset_nm"] = table[k]["start.site_offset_nm"]
        model["target.radius_nm"] = table[k]["target.radius_nm"]
        alone = radsim.run(model, streams="per-trial", threads=1, **SWEEP)
        same_result(table.results[k], alone)
        assert table[k]["species2_in_target_low"] == alone.outcome_intervals_95["species2_in_target"][0]


def test_a_sweep_stopped_part_way_is_finished_by_the_command(tmp_path, radsim_cli, command_sweep):
    out = tmp_path / "py"

    def progress(point, points, done, total):
        assert points == 4 and total == SWEEP["trials"]
        if point == 3:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        radsim.sweep("near", VARY, threads=2, out=out, progress=progress, **SWEEP)
    assert sorted(p.name for p in (out / "points").iterdir() if (p / "summary.json").exists()) == ["001", "002"]
    assert not (out / "sweep.csv").exists()
    done = radsim_cli(["sweep", "--resume", str(out), "--threads", "2", "--no-progress"], tmp_path)
    assert done.returncode == 0, done.stderr
    same_sweep_files(command_sweep, out)


# the command's --vary arguments, radsim.sweep's vary
REFUSED_SWEEPS = [
    pytest.param(["target.radius=1,2"], {"target.radius": [1, 2]}, id="unknown-key"),
    pytest.param(["target.radius_nm=1,-2"], {"target.radius_nm": [1, -2]}, id="bad-value-at-a-point"),
    pytest.param(["target.radius_nm=1:2:1"], {"target.radius_nm": "1:2:1"}, id="range-of-one"),
    pytest.param(["run.streams=single,per-trial"], {"run.streams": ["single", "per-trial"]}, id="streams-vary"),
]


@pytest.mark.parametrize("args,vary", REFUSED_SWEEPS)
def test_a_sweep_that_cannot_run_is_refused_with_the_command_lines_message(tmp_path, radsim_cli, args, vary):
    argv = ["sweep", "near", "--trials", "2", "--out", str(tmp_path / "cli")]
    for a in args:
        argv += ["--vary", a]
    done = radsim_cli(argv, tmp_path)
    assert done.returncode == 2
    with pytest.raises(ValueError) as refused:
        radsim.sweep("near", vary, trials=2, threads=1, out=tmp_path / "py")
    assert done.stderr == f"radsim: sweep: {refused.value}\n"
    assert not (tmp_path / "py").exists()  # refused before anything was written
