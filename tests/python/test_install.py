# cmake --install puts a package that imports and runs without the build tree.
import os
import subprocess
import sys


def test_the_installed_package_runs(tmp_path):
    build = os.environ["RADSIM_BUILD_DIR"]
    done = subprocess.run([os.environ["RADSIM_CMAKE"], "--install", build, "--prefix", str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    packages = [p.parent for p in tmp_path.rglob("radsim/__init__.py")]
    assert len(packages) == 1
    probe = ("import sys; sys.path.insert(0, sys.argv[1]); import radsim; "
             "print(radsim.__file__); print(radsim.run('near', trials=2, steps=500, threads=1).trials_run)")
    ran = subprocess.run([sys.executable, "-I", "-B", "-c", probe, str(packages[0].parent)], capture_output=True,
                         text=True, cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.splitlines() == [str(packages[0] / "__init__.py"), "2"]
