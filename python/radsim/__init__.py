"""radsim from Python: the engine of the radsim command as a module.

The three primary species of one ionisation in water (the hydrated
electron, OH and H3O+) near a DNA-like target cylinder, simulated trial by
trial by the same library the command line runs, with nothing computed
twice:

    import radsim
    model = radsim.Model.variant("near")
    model.set("target.radius_nm", 2.0)
    result = radsim.run(model, trials=1000, streams="per-trial", seed=7)
    result.outcomes["species2_in_target"], result.outcome_standard_errors
    result.survival            # report times x (electron, OH, H3O+)
    result.save("out/near")    # the files radsim run writes
    table = radsim.sweep(model, {"start.site_offset_nm": [1.2, 2, 4]}, trials=1000)
    table[0]["species2_in_target"], table[0]["species2_in_target_low"]

Every array of a Result equals, value for value, what `radsim run` with
the same model, options and seed writes to its files (docs/PYTHON.md).
"""

from ._radsim import Model, UnknownKeyError
from ._result import Result
from ._run import run
from ._sweep import Sweep, sweep

__all__ = ["Model", "Result", "Sweep", "UnknownKeyError", "run", "sweep"]
