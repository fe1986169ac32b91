# examples/site_offset_study.py on a small size: it runs, prints the table
# of the sweep it made (the values of radsim.sweep with its arguments) and
# writes its picture.
import os
import pathlib
import subprocess
import sys

import radsim

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "site_offset_study.py"
ARGS = dict(offsets=[1.2, 3.0], trials=40, steps=20_000, seed=3)


def test_the_site_offset_study_prints_its_sweep_and_draws_it(tmp_path):
    picture = tmp_path / "site_offset.png"
    env = dict(os.environ, PYTHONPATH=os.environ["RADSIM_PACKAGE_PARENT"], MPLBACKEND="Agg",
               MPLCONFIGDIR=str(tmp_path / "mpl"))
    done = subprocess.run([sys.executable, "-B", str(EXAMPLE), "--offsets", ",".join(map(str, ARGS["offsets"])),
                           "--trials", str(ARGS["trials"]), "--steps", str(ARGS["steps"]), "--seed", str(ARGS["seed"]),
                           "--threads", "2", "--out", str(picture)],
                          capture_output=True, text=True, timeout=240, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    model = radsim.Model.variant("near")
    model["output.distance_files"] = False
    table = radsim.sweep(model, {"start.site_offset_nm": ARGS["offsets"]}, trials=ARGS["trials"],
                         steps=ARGS["steps"], seed=ARGS["seed"], threads=3)
    key = "species2_in_target"
    rows = [line.split() for line in done.stdout.splitlines()[1:-1]]
    assert rows == [[f"{p['start.site_offset_nm']:.2f}", str(p["trials_run"]), f"{p[key]:.4f}",
                     f"[{p[key + '_low']:.4f},", f"{p[key + '_high']:.4f}]"] for p in table]
    # The OH yield in the target falls as the site moves away.
    assert table[0][key] > table[1][key]
