# The tests of the Python module radsim. CTest runs each file with the
# build's package first on sys.path (RADSIM_PACKAGE_PARENT) and the radsim
# command they compare it with (RADSIM_CLI).
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.environ["RADSIM_PACKAGE_PARENT"])


@pytest.fixture
def radsim_cli():
    """Runs the radsim command in a directory: (arguments, cwd) -> CompletedProcess."""
    def run(args, cwd):
        return subprocess.run([os.environ["RADSIM_CLI"], *args], cwd=cwd, capture_output=True, text=True,
                              timeout=240)
    return run
