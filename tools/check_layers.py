#!/usr/bin/env python3
"""Fails on an include that runs up the layers of the code.

Every folder of src/, apps/ and python/ is one layer (one CMake library),
listed below from the bottom up. A file may include headers of its own
folder and of the folders listed before its own, never of a folder listed
after it: so the folder-level include graph has no cycle, and none can come
back. tests/, bench/, fuzz/ and tools/ sit above everything and are not
checked. docs/ARCHITECTURE.md shows the same list.

    python3 tools/check_layers.py [--root DIR]

prints every include that runs up, with its file and line, and exits 1 if
there is one, 0 otherwise.
"""
import argparse
import os
import re
import sys

# From the bottom up: each may use only those above it in this list.
LAYERS = [
    "src/records",                  # the records of a run, the species table, a finished trial's record
    "src/observables",              # what a run measures: survival, distances, outcome counts
    "src/model",                    # the model, its keys, variants, run files
    "src/vesk_chem_main/random",    # generators, Gaussian deviates, their lanes, the deviate buffer
    "src/vesk_chem_main/kernels",   # the physics of one time step
    "src/prechemistry",             # water radiolysis: events and spurs turned into the species at 1 ps
    "src/analyze_chem",             # run and trial set-up, histograms, result files
    "src/vesk_chem_main",           # the trial driver: a trial a step at a time
    "src/engines",                  # RunConfig, RunStop, the trial-model seam, dealing trials to threads
    "src/three_particle",           # the three-particle model behind the seam; its single stream
    "src/test_engine",              # the free-decay test engine behind the seam
    "src/many_particle",            # the many-particle engine of any chemistry behind the seam
    "src/trial_models",             # the one list of trial models
    "src/run_records",              # summaries, partial runs, checkpoints as records
    "src/run_flow",                 # the one sequence of every run; checkpoints, merge, chunk pools
    "src/studies",                  # sweeps
    "src/validation",               # the model against theory
    "src/mpi",                      # runs on the ranks of an MPI job
    "apps/cli",                     # the command line's options and commands
    "apps",                         # the programs
    "python",                       # the Python module
]

# Where a quoted include is looked up, in this order (the include paths of
# the libraries: src/ and apps/, then the including file's own folder).
SEARCH = ["src", "apps"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(folder):
    return LAYERS.index(folder) if folder in LAYERS else None


def resolve(root, including_dir, name):
    for base in SEARCH:
        p = os.path.join(root, base, name)
        if os.path.isfile(p):
            return os.path.relpath(os.path.dirname(p), root)
    p = os.path.normpath(os.path.join(root, including_dir, name))
    if os.path.isfile(p):
        return os.path.relpath(os.path.dirname(p), root)
    return None  # a system or generated header


def problems(root):
    found = []
    for top in ("src", "apps", "python"):
        for d, _, files in os.walk(os.path.join(root, top)):
            folder = os.path.relpath(d, root)
            for f in sorted(files):
                if not f.endswith((".cpp", ".hpp", ".h")):
                    continue
                mine = layer_of(folder)
                path = os.path.join(d, f)
                if mine is None:
                    found.append(f"{os.path.relpath(path, root)}: folder {folder} is in no layer (tools/check_layers.py)")
                    continue
                with open(path, encoding="utf-8") as fh:
                    for n, line in enumerate(fh, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, folder, m.group(1))
                        if target is None or target == folder:
                            continue
                        theirs = layer_of(target)
                        if theirs is None or theirs > mine:
                            found.append(f"{os.path.relpath(path, root)}:{n}: includes {m.group(1)}, "
                                         f"but {target} is above {folder}")
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    found = problems(os.path.abspath(args.root))
    for p in found:
        print(p)
    if found:
        print(f"check_layers: {len(found)} include(s) run up the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
