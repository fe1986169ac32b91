# The picture of a sweep (tools/radsim_plot.py --sweep): the swept key on a
# logarithmic axis where its values call for one.
import pathlib
import types

import pytest

pytest.importorskip("matplotlib")
SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "radsim_plot.py"
# The script loaded as a module of its own (it is not on the path), so that
# a test can replace one of its functions for the others that call it.
plot = types.ModuleType("radsim_plot")
plot.__file__ = str(SCRIPT)
exec(compile(SCRIPT.read_text(), str(SCRIPT), "exec"), plot.__dict__)


def sweep_data(values, log=False):
    """What radsim sweep sends the script for one key, every point alike."""
    point = {"trials": 100, "fractions": [0.5, 0.3, 0.2, 0.0, 0.0, 0.0],
             "intervals": [[0.4, 0.6], [0.2, 0.4], [0.1, 0.3], [0, 0.04], [0, 0.04], [0, 0.04]]}
    return {"title": "far, seed 1", "key": "scavenging.rate_per_s", "values": values, "numeric": True, "log": log,
            "key2": None, "values2": None, "points": [dict(point, at=[k]) for k in range(len(values))]}


@pytest.mark.parametrize("values,log,scale", [
    (["1e7", "1e8", "3e8", "1e9", "3e9"], False, "log"),  # positive, over two decades
    (["1", "2", "5", "10"], False, "linear"),              # one decade, not more
    (["0", "1e8", "1e9"], False, "linear"),                # a 0 has no logarithm
    (["-1e8", "1e9"], False, "linear"),
    (["1", "2"], True, "log"),                            # a range spaced in the logarithm
])
def test_the_swept_axis_is_logarithmic_where_its_values_span_decades(tmp_path, monkeypatch, values, log, scale):
    drawn = []
    monkeypatch.setattr(plot, "save", lambda fig, out_dir, stem, fmt, announce=True: drawn.append(fig))
    plot.plot_sweep(sweep_data(values, log), str(tmp_path), "svg")
    assert len(drawn) == 1
    assert {ax.get_xscale() for ax in drawn[0].axes} == {scale}
