"""Pictures of one radsim run, drawn with matplotlib.

Started by `radsim plot`, which has read and checked the report and the
distance files and sends their numbers as one JSON object on standard input:

    report     file name of the report, for the titles
    time_ps    times of the survival lines (ps)
    survival   three lists: survival fraction of species 1, 2, 3
    outcomes   the six outcome fractions, in the order of the outcome line
    trials     null, or the number of trials of the run; then
    survival_interval  three lists: the 95 % Wilson interval [low, high] of
               each survival fraction, and
    outcome_interval  the 95 % Wilson interval [low, high] of each outcome
               fraction
    distances  null, or {"pair_12": T, "pair_13": T} with T = {"edge_nm":
               bin edges (one more than bins), "fraction": ten lists, the
               fraction of all trials in each bin at each snapshot time}

Writes survival, outcomes and (with distances) distances_12 and
distances_13 in the chosen format into the output directory and prints the
path of each file written. With the trial count, survival has a band of the
95 % Wilson intervals around each curve and outcomes an error bar of its
interval on each bar. A Wilson interval lies within 0 and 1 and is not
symmetric about its fraction near 0 and 1, where it keeps a width also for a
fraction of exactly 0 or 1 (about 3.8 / trials).

With --sweep the data are those of a sweep (radsim sweep), and the picture
is that of its outcome fractions against the swept key:

    title      the second line of the title (the variant and the seed)
    key        the first swept key; key2: null, or the second one
    values     the first key's values as texts; numeric: whether they are
               numbers (drawn on a numeric axis), log: whether they were
               spaced logarithmically (a log axis; so is one of numbers
               all above 0 that span more than a decade)
    values2    null, or the second key's values as texts
    points     one per point, in order: {"at": [i] or [i, j] (the indices of
               its values), "trials": n, "fractions": the six outcome
               fractions, "intervals": their 95 % Wilson intervals}

and it writes outcome_fractions: six panels, each outcome fraction against
the first key with its intervals, one curve per value of the second key.

Started by `radsim validate` with --validation, it reads instead
{"figures": [F...]}, each F = {"file", "title", "xlabel", "ylabel",
"log_x", "log_y", "x_min", "series": [S...]} and each S = {"label", "x", "y", "se",
"reference", "style"}, and draws one picture per F, F["file"] in the
output directory: every simulated series with its 95 % band (1.96 se
either side), every reference series as a line over it. It prints
nothing (radsim validate prints its table).
"""

import argparse
import json
import math
import os
import signal
import sys

Z95 = 1.96  # half-width of a 95 % normal interval, in standard errors (the validation bands)
SNAPSHOTS = ["5 ps", "30 ps", "50 ps", "100 ps", "300 ps", "500 ps", "1 ns", "3 ns", "5 ns", "10 ns"]
SPECIES = [r"species 1, $e^-_{aq}$", r"species 2, $^\bullet$OH", r"species 3, H$_3$O$^+$"]
OUTCOMES = [
    "ran to the\nlast step",
    "pair reaction\n($e^-_{aq}$ + OH or H$_3$O$^+$)",
    "OH\nscavenged",
    "$e^-_{aq}$ reacted\nin target",
    "OH reacted\nin target",
    "both reacted\nin target",
]
PAIRS = {"pair_12": ("12", r"$e^-_{aq}$ – $^\bullet$OH (pair 1–2)"),
         "pair_13": ("13", r"$e^-_{aq}$ – H$_3$O$^+$ (pair 1–3)")}


def fail(message):
    print("radsim plot: " + message, file=sys.stderr)
    sys.exit(1)


try:
    import matplotlib
    matplotlib.use("Agg", force=True)
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, NullFormatter
except ImportError as e:
    fail(f"{sys.executable} cannot import matplotlib ({e}); "
         "install the Debian package python3-matplotlib")


def numbers(values):
    """JSON null (a value that was not finite) becomes NaN."""
    return [math.nan if v is None else float(v) for v in values]


def pairs(intervals):
    """[low, high] pairs, null (a fraction that was not finite) as NaN."""
    return [tuple(numbers(i)) for i in intervals]


def add_note(fig, note):
    """Lines of small print under the axes, with room made for them."""
    room = 0.035 * (1 + note.count("\n"))
    fig.get_layout_engine().set(rect=(0, room, 1, 1 - room))
    fig.text(0.99, 0.008, note, ha="right", va="bottom", fontsize=8, color="0.25")


def save(fig, out_dir, stem, fmt, announce=True):
    path = os.path.join(out_dir, f"{stem}.{fmt}")
    # No date or tool version in the file: the same run gives the same picture.
    metadata = {"Date": None} if fmt == "svg" else {"Software": None}
    # Written beside the picture and renamed over it once complete: a stop
    # (radsim passes SIGINT, SIGTERM and SIGHUP on) leaves the old one or none.
    temp = os.path.join(out_dir, f".{stem}.{fmt}.{os.getpid()}.tmp")
    try:
        fig.savefig(temp, format=fmt, dpi=150, metadata=metadata)
        os.replace(temp, path)
    finally:
        if os.path.exists(temp):
            os.remove(temp)
    plt.close(fig)
    if announce:
        print(path)


def plot_survival(data, out_dir, fmt):
    t = [v * 1e-12 for v in numbers(data["time_ps"])]
    fig, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    intervals = data["survival_interval"] or [None] * len(data["survival"])
    for values, interval, label, style in zip(data["survival"], intervals, SPECIES, ["-", "--", "-."]):
        p = numbers(values)
        line, = ax.plot(t, p, style, linewidth=1.8, label=label)
        if interval is not None:
            ax.fill_between(t, [low for low, _ in pairs(interval)], [high for _, high in pairs(interval)],
                            color=line.get_color(), alpha=0.2, linewidth=0)
    ax.set_xscale("log")
    ax.set_xlim(1e-12, 1e-7)
    decades = [1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7]
    ax.xaxis.set_major_locator(FixedLocator(decades))
    ax.set_xticklabels(["1 ps", "10 ps", "100 ps", "1 ns", "10 ns", "100 ns"])
    ax.xaxis.set_minor_formatter(NullFormatter())
    finite = [v for s in data["survival"] for v in numbers(s) if math.isfinite(v)]
    low = min(finite, default=0.0)
    ax.set_ylim(min(0.0, low - 0.02), 1.02)
    ax.set_xlabel("time after the ionisation (ps, ns; logarithmic)")
    ax.set_ylabel("survival fraction (relative to 1 ps)")
    ax.set_title(f"Survival of the three species against time\n{data['report']}", fontsize=12)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.12)
    ax.legend(loc="lower left")
    if data["trials"] is not None:
        add_note(fig, f"Shaded: 95 % Wilson interval of each fraction ({data['trials']} trials).")
    save(fig, out_dir, "survival", fmt)


def plot_outcomes(data, out_dir, fmt):
    values = numbers(data["outcomes"])
    fig, ax = plt.subplots(figsize=(9, 5), layout="constrained")
    colours = ["#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3", "#937860"]
    x = range(len(values))
    bars = ax.bar(x, values, color=colours, width=0.65)
    ax.set_xticks(x)
    ax.set_xticklabels(OUTCOMES, fontsize=9)
    notes = []
    if data["outcome_interval"] is None:
        ax.bar_label(bars, labels=[f"{v:.4f}\n({100 * v:.2f} %)" for v in values], padding=3, fontsize=9)
        tops = values
    else:
        interval = pairs(data["outcome_interval"])
        below = [max(0.0, v - low) for v, (low, _) in zip(values, interval)]
        above = [max(0.0, high - v) for v, (_, high) in zip(values, interval)]
        ax.errorbar(x, values, yerr=[below, above], fmt="none", ecolor="0.2", elinewidth=1.2, capsize=5)
        tops = [high for _, high in interval]
        for i, (v, (low, high)) in enumerate(zip(values, interval)):
            ax.annotate(f"{v:.4f}\n[{low:.4f}, {high:.4f}]", (i, high), xytext=(0, 3),
                        textcoords="offset points", ha="center", va="bottom", fontsize=9)
        notes.append(f"Error bars and [ ]: 95 % Wilson intervals ({data['trials']} trials).")
    top = max([v for v in tops if math.isfinite(v)], default=0.0)
    ax.set_ylim(0, max(top * 1.25, 0.05))
    ax.set_ylabel("fraction of all trials")
    ax.set_title(f"Outcomes of the trials\n{data['report']}", fontsize=12)
    ax.grid(True, axis="y", alpha=0.4)
    ax.set_axisbelow(True)
    if values[2] > 0:
        notes.append("A scavenged trial also counts in the outcome it ended with, "
                     "so the fractions can add up to more than 1.")
    if notes:
        add_note(fig, " ".join(notes))
    save(fig, out_dir, "outcomes", fmt)


def log_bins(edges, fractions):
    """Merges the 0.1 nm bins into bins of about equal width in ln r, from
    the 0.1 nm edge on (the first bin, below 0.1 nm, has no place on a
    logarithmic axis). A small run gets few bins per decade, a large one
    more: about sqrt(n)/2.5 per decade, at least 5 and at most 40, for n
    trials (the smallest nonzero fraction is the weight 1/n of one
    trial). Returns the merged edges and, per snapshot, the fraction of
    trials per unit of ln r in each merged bin."""
    nonzero = [v for f in fractions for v in f if v > 0]
    trials = 1.0 / min(nonzero) if nonzero else 1.0
    per_decade = min(max(math.sqrt(trials) / 2.5, 5.0), 40.0)
    ratio = 10.0 ** (1.0 / per_decade)
    nbins = len(edges) - 1
    cuts = [1]
    while cuts[-1] < nbins:
        cuts.append(min(nbins, max(cuts[-1] + 1, round(cuts[-1] * ratio))))
    merged_edges = [edges[i] for i in cuts]
    densities = []
    for f in fractions:
        d = []
        for a, b in zip(cuts[:-1], cuts[1:]):
            d.append(sum(f[a:b]) / math.log(edges[b] / edges[a]))
        densities.append(d)
    return merged_edges, densities, per_decade


def plot_distances(pair_key, table, report, out_dir, fmt):
    stem, title = PAIRS[pair_key]
    edges, densities, per_decade = log_bins(numbers(table["edge_nm"]),
                                            [numbers(f) for f in table["fraction"]])
    centres = [math.sqrt(a * b) for a, b in zip(edges[:-1], edges[1:])]
    fig, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    cmap = plt.get_cmap("viridis")
    for k, (d, label) in enumerate(zip(densities, SNAPSHOTS)):
        if not any(v > 0 for v in d):
            label += " (empty)"
        ax.plot(centres, d, color=cmap(k / (len(SNAPSHOTS) - 1)), linewidth=1.6, label=label)
    ax.set_xscale("log")
    occupied = [c for d in densities for c, v in zip(centres, d) if v > 0]
    if occupied:
        ax.set_xlim(min(occupied) / 1.5, max(occupied) * 1.5)
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda x, _: f"{x:g}"))
    ax.set_ylim(bottom=0)
    ax.set_xlabel("distance r (nm, logarithmic)")
    ax.set_ylabel("fraction of all trials per unit of ln r")
    ax.set_title(f"Distance distribution of {title}\n"
                 f"{report}, {per_decade:.0f} bins per decade", fontsize=12)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.12)
    ax.legend(title="time after ionisation", ncols=2, fontsize=9)
    add_note(fig, "The area under a curve is the fraction of all trials still running at that time (no pair "
             "reaction, not both in the target),\nwith OH or the electron counted where it has moved even once "
             "scavenged or reacted in the target.")
    save(fig, out_dir, f"distances_{stem}", fmt)


SWEEP_TITLES = ["ran to the last step", "pair reaction ($e^-_{aq}$ + OH or H$_3$O$^+$)", "OH scavenged",
                "$e^-_{aq}$ reacted in target", "OH reacted in target", "both reacted in target"]


def log_axis(data, xs):
    """Whether the swept key's axis is logarithmic: for values spaced in the
    logarithm (a range with :log), and for numbers all above 0 that span
    more than a decade, which a linear axis crowds at its left (1e7, 1e8,
    3e8, 1e9 and 3e9 per second: four of five within a tenth of it)."""
    if data["log"]:
        return True
    return bool(data["numeric"]) and min(xs) > 0 and max(xs) > 10 * min(xs)


def plot_sweep_counts(data, out_dir, fmt):
    """A chemistry's sweep: every species' mean count per trial at the last
    report time against the swept key, bars of 1.96 standard errors."""
    values = data["values"]
    xs = [float(v) for v in values] if data["numeric"] else list(range(len(values)))
    series = data["values2"] if data["values2"] is not None else [None]
    fig, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    for s, name in enumerate(data["species"]):
        for j, v2 in enumerate(series):
            points = sorted((p for p in data["points"] if len(p["at"]) == 1 or p["at"][1] == j),
                            key=lambda p: p["at"][0])
            label = name if v2 is None else f"{name}, {data['key2']} = {v2}"
            ax.errorbar([xs[p["at"][0]] for p in points], [float(p["means"][s]) for p in points],
                        yerr=[Z95 * float(p["errors"][s]) for p in points], marker="o", markersize=4,
                        linewidth=1.4, capsize=3, label=label)
    if log_axis(data, xs):
        ax.set_xscale("log")
    if not data["numeric"]:
        ax.set_xticks(xs)
        ax.set_xticklabels(values)
    ax.set_xlabel(data["key"])
    ax.set_ylabel(f"mean count per trial at {data['time_ps']:g} ps")
    ax.grid(True, alpha=0.4)
    ax.legend(fontsize=8, ncol=2)
    ax.set_title(f"Species against {data['key']}\n{data['title']}", fontsize=12)
    add_note(fig, "Error bars: 1.96 standard errors of each mean. The points share their trials' random "
             "streams (common random numbers).")
    save(fig, out_dir, "species_counts", fmt)


def plot_sweep(data, out_dir, fmt):
    if "species" in data:
        plot_sweep_counts(data, out_dir, fmt)
        return
    values = data["values"]
    xs = [float(v) for v in values] if data["numeric"] else list(range(len(values)))
    series = data["values2"] if data["values2"] is not None else [None]
    fig, axes = plt.subplots(2, 3, figsize=(13, 7.5), layout="constrained", sharex=True)
    for k, ax in enumerate(axes.flat):
        for j, v2 in enumerate(series):
            points = sorted((p for p in data["points"] if len(p["at"]) == 1 or p["at"][1] == j),
                            key=lambda p: p["at"][0])
            x = [xs[p["at"][0]] for p in points]
            y = [float(p["fractions"][k]) for p in points]
            interval = [pairs(p["intervals"])[k] for p in points]
            below = [max(0.0, v - low) for v, (low, _) in zip(y, interval)]
            above = [max(0.0, high - v) for v, (_, high) in zip(y, interval)]
            label = None if v2 is None else f"{data['key2']} = {v2}"
            ax.errorbar(x, y, yerr=[below, above], marker="o", markersize=4, linewidth=1.4, capsize=3, label=label)
        ax.set_title(SWEEP_TITLES[k], fontsize=11)
        if log_axis(data, xs):
            ax.set_xscale("log")
        if not data["numeric"]:
            ax.set_xticks(xs)
            ax.set_xticklabels(values)
        ax.set_ylim(bottom=0)
        ax.grid(True, alpha=0.4)
        if k >= 3:
            ax.set_xlabel(data["key"])
    if data["values2"] is not None:
        axes.flat[0].legend(fontsize=8)
    fig.supylabel("fraction of all trials")
    fig.suptitle(f"Outcome fractions against {data['key']}\n{data['title']}", fontsize=12)
    trials = sorted({p["trials"] for p in data["points"]})
    counts = f"{trials[0]} trials a point" if len(trials) == 1 else f"{trials[0]} to {trials[-1]} trials a point"
    add_note(fig, f"Error bars: 95 % Wilson intervals ({counts}). The points share their trials' random "
             "streams (common random numbers):\na difference between two points is known better than their "
             "bars suggest.")
    save(fig, out_dir, "outcome_fractions", fmt)


def plot_validation(figure, out_dir, fmt):
    fig, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    for s in figure["series"]:
        x, y = numbers(s["x"]), numbers(s["y"])
        style = s["style"] or ("--" if s["reference"] else "-")
        if s["reference"]:
            ax.plot(x, y, style, color="black", linewidth=1.2, label=s["label"], zorder=3)
            continue
        line, = ax.plot(x, y, style, linewidth=1.6, label=s["label"])
        if s["se"]:
            h = [Z95 * e for e in numbers(s["se"])]
            ax.fill_between(x, [v - e for v, e in zip(y, h)], [v + e for v, e in zip(y, h)],
                            color=line.get_color(), alpha=0.25, linewidth=0)
    if figure["log_x"]:
        ax.set_xscale("log")
    if figure["log_y"]:
        ax.set_yscale("log")
    if figure["x_min"] > 0:
        ax.set_xlim(left=figure["x_min"])
    ax.set_xlabel(figure["xlabel"])
    ax.set_ylabel(figure["ylabel"])
    ax.set_title(figure["title"], fontsize=12)
    ax.grid(True, which="major", alpha=0.4)
    ax.legend(fontsize=9)
    add_note(fig, "Shaded: 95 % band of the simulation, 1.96 standard errors either side; "
             "black: the reference.")
    save(fig, out_dir, figure["file"], fmt, announce=False)


def plot_time_series(table, title, ylabel, stem, note, out_dir, fmt):
    """Every row of a summary's table of means against time ({"times_ps": [...],
    name: {"mean": [...], "standard_error": [...]}}), a log time axis and a
    band of 1.96 standard errors about each mean."""
    t = [v * 1e-12 for v in numbers(table["times_ps"])]
    fig, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    styles = ["-", "--", "-.", ":"]
    for i, (name, values) in enumerate((k, v) for k, v in table.items() if k != "times_ps"):
        m = numbers(values["mean"])
        e = numbers(values["standard_error"])
        line, = ax.plot(t, m, styles[i % len(styles)], linewidth=1.8, label=name)
        ax.fill_between(t, [a - Z95 * b for a, b in zip(m, e)], [a + Z95 * b for a, b in zip(m, e)],
                        color=line.get_color(), alpha=0.2, linewidth=0)
    ax.set_xscale("log")
    ax.set_xlabel("time (s, logarithmic)")
    ax.set_ylabel(ylabel)
    ax.set_title(title, fontsize=12)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.12)
    ax.legend(loc="best", fontsize=8, ncol=2)
    add_note(fig, note)
    save(fig, out_dir, stem, fmt)


def plot_counts(data, out_dir, fmt):
    """A chemistry's run: the mean count of every species per trial against
    time, its G-values when the energy per trial is known, the reactions."""
    n = data["trials"]
    note = f"Shaded: ±1.96 standard errors of each mean ({n} trials)."
    plot_time_series(data["species_counts"], f"Species against time\n{data['report']}",
                     "mean count per trial", "species_counts", note, out_dir, fmt)
    if data.get("g_values") is not None:
        plot_time_series(data["g_values"], f"G-values against time\n{data['report']}",
                         "G (molecules per 100 eV)", "g_values", note, out_dir, fmt)
    if data.get("reaction_counts") is not None:
        plot_time_series(data["reaction_counts"], f"Reactions by each time\n{data['report']}",
                         "mean reactions per trial", "reaction_counts", note, out_dir, fmt)


def stopped(sig, _frame):
    """SIGTERM and SIGHUP end the script as SIGINT does: through the cleanup
    of the picture being written."""
    sys.exit(128 + sig)


def main():
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGHUP, stopped)
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--format", choices=["png", "svg"], required=True)
    parser.add_argument("--sweep", action="store_true")
    parser.add_argument("--validation", action="store_true")
    args = parser.parse_args()
    try:
        data = json.load(sys.stdin)
    except ValueError as e:
        fail(f"the data from radsim could not be read: {e}")
    matplotlib.rcParams["svg.hashsalt"] = "radsim"
    if args.validation:
        try:
            for figure in data["figures"]:
                plot_validation(figure, args.out, args.format)
        except OSError as e:
            fail(str(e))
        return
    try:
        if args.sweep:
            plot_sweep(data, args.out, args.format)
            return
        if data.get("species_counts") is not None:
            plot_counts(data, args.out, args.format)
            return
        plot_survival(data, args.out, args.format)
        plot_outcomes(data, args.out, args.format)
        if data["distances"] is not None:
            for key, table in data["distances"].items():
                plot_distances(key, table, data["report"], args.out, args.format)
    except OSError as e:
        fail(str(e))


if __name__ == "__main__":
    main()
