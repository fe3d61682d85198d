"""The command line itself: usage errors, the help's settings table, and the
program installed as a Python package. No board needed."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import COUNTER_LINK, LINK_DIR
from counter_link.settings import SETTINGS


def run(*args):
    env = {k: v for k, v in os.environ.items() if k != "COUNTER_LINK_PORT"}
    return subprocess.run([str(COUNTER_LINK), *args], capture_output=True, text=True, timeout=60, env=env)


@pytest.mark.parametrize("args,said", [
    (["set", "gat", "100"], "no setting 'gat' (did you mean 'gate'?)"),
    (["get", "digts"], "no setting 'digts' (did you mean 'digits'?)"),
    (["set", "gate", "100", "timeout"], "'timeout' has no value (accepted: 0 to 1599 ms)"),
    (["set", "format", "expo"], "'expo' is not a value (did you mean 'exponent'?)"),
    (["set", "gate", "1.5"], "'1.5' is not a value"),
    (["lgo"], "invalid choice: 'lgo'"),
])
def test_a_usage_error_exits_2_with_a_hint(args, said):
    # Found before any port is opened: no port is given here.
    r = run(*args)
    assert r.returncode == 2, r.stderr
    assert said in r.stderr
    if args == ["lgo"]:
        assert "(did you mean 'log'?)" in r.stderr


def test_the_help_shows_every_setting_whole():
    text = " ".join(run("set", "--help").stdout.split())
    for s in SETTINGS:
        assert " ".join(s.range_text().split()) in text, s.name
        assert " ".join(s.help.split()) in text, s.name


def test_it_installs_as_a_python_package(tmp_path):
    """pip install in a virtual environment that sees the system's packages;
    offline: no index, no build isolation."""
    for module in ("venv", "setuptools", "wheel", "pip"):
        if subprocess.run([sys.executable, "-c", f"import {module}"], capture_output=True).returncode:
            pytest.skip(f"no {module} for {sys.executable}")
    source = tmp_path / "src"  # a copy: the build writes into the tree
    shutil.copytree(LINK_DIR, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    env_dir = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(env_dir)],
                          capture_output=True, text=True)
    if made.returncode:
        pytest.skip(f"no virtual environment: {made.stderr.strip()}")
    python = env_dir / "bin" / "python"
    r = subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--no-deps",
                        "--no-build-isolation", "--no-index", "--quiet", str(source)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    program = env_dir / "bin" / "counter-link"
    r = subprocess.run([str(program), "--help"], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert r.returncode == 0 and "prescaler-switch" in r.stdout, r.stderr
    # It runs from the environment, not from the source tree.
    where = subprocess.run([str(python), "-c", "import counter_link; print(counter_link.__file__)"],
                           capture_output=True, text=True, cwd=tmp_path).stdout
    assert where.startswith(str(env_dir)), where
