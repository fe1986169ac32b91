# radsim.run against radsim run: for the same model, options and seed every
# array of the Result equals, value for value, what the command writes to
# its files, and Result.save writes the same bytes, in both stream modes and
# on other thread counts than the command's.
import json

import numpy as np
import pytest

import radsim

OUTCOME_ORDER = ["ran_to_end", "pair_reaction", "species2_scavenged", "species1_in_target",
                 "species2_in_target", "both_in_target"]

# variant, keys set (--set on the command line), streams and seed, threads
# of the command, threads of the module
CASES = [
    pytest.param("near", {}, "single", None, 3, 2, id="near-single"),
    pytest.param("far", {"target.radius_nm": 2.0, "reactions.electron_oh.probability": 0.25}, "per-trial", 11, 1, 3,
                 id="far-per-trial-keys-set"),
    pytest.param("mid", {"start.site_offset_nm": 2.5}, "single", None, 4, 1, id="mid-single-no-distance-files"),
    pytest.param("near", {"run.stepping": "adaptive"}, "per-trial", 3, 2, 3, id="near-adaptive"),
    pytest.param("near", {"reactions.contact": "path"}, "single", None, 1, 3, id="near-single-path-contact"),
]
TRIALS, STEPS = 16, 4000


def report_rows(path):
    lines = path.read_text().splitlines()
    return np.array([[float(x) for x in line.split()] for line in lines[:-1]]), lines[-1]


@pytest.mark.parametrize("variant,keys,streams,seed,cli_threads,threads", CASES)
def test_arrays_and_files_equal_the_commands(tmp_path, radsim_cli, variant, keys, streams, seed, cli_threads,
                                             threads):
    cli_dir = tmp_path / "cli"
    cli_dir.mkdir()
    args = ["run", variant, "--trials", str(TRIALS), "--steps", str(STEPS), "--threads", str(cli_threads),
            "--trial-log", "trial_log.csv", "--summary", "summary.json", "--gaussian-table", "no",
            "--streams", streams]
    if seed is not None:
        args += ["--seed", str(seed)]
    for key, value in keys.items():
        args += ["--set", f"{key}={value}"]
    done = radsim_cli(args, cli_dir)
    assert done.returncode == 0, done.stderr
    (cli_dir / "report.txt").write_text(done.stdout)

    model = radsim.Model.variant(variant)
    for key, value in keys.items():
        model.set(key, value)
    result = radsim.run(model, trials=TRIALS, steps=STEPS, streams=streams, seed=seed, threads=threads,
                        gaussian_table="no")

    rows, outcome_line = report_rows(cli_dir / "report.txt")
    assert np.array_equal(result.times_ps, rows[:, 0])
    assert np.array_equal(result.survival, rows[:, 1:4])
    # The outcomes are the doubles of the summary; the report prints them.
    assert "".join(f"{result.outcomes[k]:15.7E}" for k in OUTCOME_ORDER) == outcome_line

    summary = json.loads((cli_dir / "summary.json").read_text())
    assert result.outcomes == summary["outcome_fractions"]
    assert result.outcome_standard_errors == summary["outcome_standard_errors"]
    for moving in ("wall_time_s", "cpu_time_s", "threads"):
        summary.pop(moving)
        result.summary.pop(moving)
    assert result.summary == summary
    assert result.trials_run == TRIALS

    # The observables' unrounded values are what the files print, to the
    # report's eight digits, and the summary's outcomes exactly.
    obs = result.observables
    assert obs["survival"].shape == (STEPS, 3)
    report_steps = np.rint((rows[:, 0] - rows[0, 0]) * 10).astype(int)  # 0.1 ps steps from step 1
    relative = obs["survival"][report_steps] / obs["survival"][0]
    assert np.array_equal(np.array([[float(f"{v:.7E}") for v in row] for row in relative]), rows[:, 1:4])
    assert list(obs["outcomes"]) == [result.outcomes[k] for k in OUTCOME_ORDER]

    log = np.loadtxt(cli_dir / "trial_log.csv", delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
    header = (cli_dir / "trial_log.csv").read_text().splitlines()[0].split(",")
    assert list(result.trials.dtype.names) == header
    for k, name in enumerate(header):
        assert np.array_equal(result.trials[name], log[:, k]), name

    distance_files = model["output.distance_files"]
    assert (cli_dir / "rd12_001.out").exists() == distance_files
    if distance_files:
        for j, name in enumerate(["rd12_001.out", "rd13_001.out"]):
            table = np.loadtxt(cli_dir / name)
            assert np.array_equal(result.bin_edges_nm, table[:, 0])
            assert np.array_equal(result.distances[j], table[:, 1:].T)

    # The files written by save are the command's, byte for byte (the
    # summary but for its times and threads, compared above).
    py_dir = tmp_path / "py"
    result.save(py_dir)
    assert sorted(p.name for p in py_dir.iterdir()) == sorted(p.name for p in cli_dir.iterdir())
    for p in cli_dir.iterdir():
        if p.name != "summary.json":
            assert (py_dir / p.name).read_bytes() == p.read_bytes(), p.name


def test_the_models_own_streams_and_size_stand_when_no_option_is_given(tmp_path):
    # Options given or the same keys set on the model: the same run.
    model = radsim.Model.variant("near")
    for key, value in {"run.trials": 6, "run.steps": 2500, "run.streams": "per-trial", "run.seed": 5,
                       "run.stepping": "adaptive", "run.adaptive_tolerance": 1e-7}.items():
        model[key] = value
    by_keys = radsim.run(model, threads=2, gaussian_table="no")
    by_options = radsim.run("near", trials=6, steps=2500, streams="per-trial", seed=5, threads=1,
                            stepping="adaptive", adaptive_tolerance=1e-7, gaussian_table="no")
    assert by_keys.model == by_options.model
    assert np.array_equal(by_keys.trials, by_options.trials)
    assert np.array_equal(by_keys.distances, by_options.distances)
    assert model["run.trials"] == 6 and by_options.model["run.seed"] == 5
    # run() changes a copy, never the model given.
    radsim.run(model, trials=2, threads=1, gaussian_table="no")
    assert model["run.trials"] == 6


CHEMISTRY = """[run]
trials = 12
seed = 4
end_time_s = 1e-9
[output]
report_times_ps = [10, 100, 1000]
[chemistry.species.a]
diffusion_m2_per_s = 1e-9
charge = -1
[chemistry.species.b]
diffusion_m2_per_s = 2e-9
charge = 1
[chemistry.species.c]
diffusion_m2_per_s = 1e-9
[[chemistry.reactions]]
reactants = ["a", "b"]
products = ["c"]
radius_nm = 0.5
probability = 1.0
[[chemistry.start]]
species = "a"
count = 3
sphere_radius_nm = 2.0
[[chemistry.start]]
species = "b"
count = 3
sphere_radius_nm = 2.0
"""


def test_a_chemistrys_arrays_and_files_equal_the_commands(tmp_path, radsim_cli):
    # A chemistry's run: the counts of its species at the report times, the
    # command's summary and files, on other thread counts.
    (tmp_path / "c.toml").write_text(CHEMISTRY)
    cli_dir = tmp_path / "cli"
    cli_dir.mkdir()
    done = radsim_cli(["run", "--model", "../c.toml", "--threads", "3", "--trial-log", "trial_log.csv",
                       "--summary", "summary.json"], cli_dir)
    assert done.returncode == 0, done.stderr
    (cli_dir / "report.txt").write_text(done.stdout)
    result = radsim.run(radsim.Model.from_toml(str(tmp_path / "c.toml")), threads=2)
    summary = json.loads((cli_dir / "summary.json").read_text())
    assert result.species == ["a", "b", "c"]
    assert list(result.times_ps) == summary["species_counts"]["times_ps"]
    for k, name in enumerate(result.species):
        assert list(result.counts[:, k]) == summary["species_counts"][name]["mean"]
        assert list(result.counts_standard_error[:, k]) == summary["species_counts"][name]["standard_error"]
    py_dir = tmp_path / "py"
    result.save(py_dir)
    assert sorted(p.name for p in py_dir.iterdir()) == sorted(p.name for p in cli_dir.iterdir())
    for p in cli_dir.iterdir():
        if p.name != "summary.json":
            assert (py_dir / p.name).read_bytes() == p.read_bytes(), p.name
