"""How does the OH yield in the target fall as the ionisation site moves away?

A sweep of the near variant's site offset (start.site_offset_nm) from
Python, every point in the per-trial streams with the same seed, and a
picture of the fraction of trials in which OH reacts in the target
(species2_in_target) against the offset, with its 95 % Wilson intervals.

    PYTHONPATH=build/python /usr/bin/python3 examples/site_offset_study.py \\
        --trials 400 --out site_offset.png

prints one line per offset and writes the picture. The defaults are the
study of docs/RUNNING.md ("Pictures and studies"): 400 trials of the full 1,000,000 steps at each of six
offsets, with its seed, to the same fractions and intervals (22 s on 6
threads).
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402

import radsim  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--offsets", default="1.2,2.0,3.0,4.0,6.0,8.0", help="site offsets in nm, comma-separated")
    parser.add_argument("--trials", type=int, default=400, help="trials at each offset")
    parser.add_argument("--steps", type=int, default=None, help="steps per trial (default: the model's 1,000,000)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the per-trial streams, the same at every offset")
    parser.add_argument("--threads", type=int, default=None, help="threads (default: every processor)")
    parser.add_argument("--out", default="site_offset.png", help="the picture to write")
    args = parser.parse_args(argv)

    model = radsim.Model.variant("near")
    model["output.distance_files"] = False
    offsets = [float(x) for x in args.offsets.split(",")]
    points = radsim.sweep(model, vary={"start.site_offset_nm": offsets}, trials=args.trials, steps=args.steps,
                          seed=args.seed, threads=args.threads)

    key = "species2_in_target"
    x = [p["start.site_offset_nm"] for p in points]
    y = [p[key] for p in points]
    low = [p[key] - p[key + "_low"] for p in points]
    high = [p[key + "_high"] - p[key] for p in points]
    print(f"{'offset_nm':>9}  {'trials':>6}  {key:>18}  95 % interval")
    for p in points:
        print(f"{p['start.site_offset_nm']:9.2f}  {p['trials_run']:6d}  {p[key]:18.4f}  "
              f"[{p[key + '_low']:.4f}, {p[key + '_high']:.4f}]")

    fig, ax = plt.subplots(figsize=(6, 4))
    ax.errorbar(x, y, yerr=[low, high], fmt="o-", capsize=3, label="OH reacted in the target")
    ax.set_xlabel("site offset from the target axis (nm)")
    ax.set_ylabel("fraction of trials")
    ax.set_ylim(bottom=0)
    ax.set_title(f"near variant, {args.trials} trials a point, 95 % Wilson intervals")
    ax.legend()
    fig.tight_layout()
    fig.savefig(args.out, dpi=120)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
