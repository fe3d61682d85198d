"""adev and plot on log files, through the program as a user runs it."""

import subprocess

import numpy as np
import pytest

from conftest import COUNTER_LINK
from counter_link import logfile


def run(*args):
    return subprocess.run([str(COUNTER_LINK), *args], capture_output=True, text=True, timeout=120)


def write_log(path, values, gate_ms=1000, unit="Hz", unparsed_at=(), start=1.8e9):
    w_lines = [f"# counter-link log; gate_ms={gate_ms}; output=frequency", "time,value,unit,unparsed"]
    for i, v in enumerate(values):
        t = start + i * gate_ms / 1000.0
        if i in unparsed_at:
            w_lines.append(f'{t:.3f},,,"10.00000#01 MHz"')
        else:
            w_lines.append(f"{t:.3f},{v!r},{unit},")
    path.write_text("\n".join(w_lines) + "\n")


@pytest.fixture
def noise_log(tmp_path):
    y = np.random.default_rng(5).normal(0.0, 1e-11, 512)
    path = tmp_path / "noise.csv"
    write_log(path, 10e6 * (1.0 + y))
    return path, y


def table(stdout):
    rows = [line.split() for line in stdout.splitlines() if line and not line.startswith("#")]
    return rows[1:]  # after the column titles


def test_adev_table_and_plot(noise_log, tmp_path):
    path, y = noise_log
    png = tmp_path / "adev.png"
    r = run("adev", str(path), "--plot", str(png))
    assert r.returncode == 0, r.stderr
    rows = table(r.stdout)
    taus = [float(row[0]) for row in rows]
    assert taus == [2.0 ** k for k in range(9)]  # tau0 from the log's gate, octaves to M/2
    first = rows[0]
    assert float(first[1]) == pytest.approx(1e-11, rel=0.1)
    assert int(first[3]) == 511 and int(first[6]) == 511
    assert float(rows[4][1]) == pytest.approx(1e-11 / 4, rel=0.3)  # tau 16 s
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 10000


def test_adev_of_a_period_log_equals_that_of_its_frequencies(tmp_path, noise_log):
    _, y = noise_log
    f_path, p_path = tmp_path / "f.csv", tmp_path / "p.csv"
    write_log(f_path, 10e6 * (1.0 + y))
    write_log(p_path, 1.0 / (10e6 * (1.0 + y)), unit="s")
    f_rows, p_rows = table(run("adev", str(f_path)).stdout), table(run("adev", str(p_path)).stdout)
    assert len(f_rows) == len(p_rows) == 9
    for a, b in zip(f_rows, p_rows):
        assert float(a[1]) == pytest.approx(float(b[1]), rel=1e-3)


@pytest.mark.parametrize("problem,kwargs,message", [
    ("unparsed line", {"unparsed_at": (17,)}, "1 unparsed line(s)"),
    ("missing result", {}, "1 gap(s)"),
])
def test_adev_refuses_a_log_with_gaps(tmp_path, problem, kwargs, message):
    values = list(10e6 + np.random.default_rng(1).normal(0.0, 1e-4, 64))
    path = tmp_path / "gappy.csv"
    write_log(path, values, **kwargs)
    if problem == "missing result":
        lines = path.read_text().splitlines()
        del lines[2 + 30]
        path.write_text("\n".join(lines) + "\n")
    r = run("adev", str(path))
    assert r.returncode == 1
    assert message in r.stderr and "gap-free" in r.stderr
    r = run("adev", str(path), "--allow-gaps")
    assert r.returncode == 0, r.stderr
    assert "gap(s) ignored" in r.stdout


def test_plot_draws_trend_and_histogram_and_marks_unparsed_lines(tmp_path):
    path = tmp_path / "log.csv"
    write_log(path, list(10e6 + np.random.default_rng(2).normal(0.0, 1e-4, 60)), unparsed_at=(10,))
    png = tmp_path / "plot.png"
    r = run("plot", str(path), "--out", str(png))
    assert r.returncode == 0, r.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 10000


def test_log_file_keeps_unparsed_lines_as_text(tmp_path):
    path = tmp_path / "w.csv"
    with open(path, "w", newline="") as f:
        w = logfile.Writer(f, {"gate_ms": 250, "output": "frequency"})
        w.result(100.0, "10000000.0001", "Hz")
        w.unparsed(100.25, 'half, a "line')
        w.result(100.5, "9999999.9999", "Hz")
    log = logfile.read(str(path))
    assert log.meta["gate_ms"] == "250"
    assert log.values == [10000000.0001, None, 9999999.9999]
    assert log.unparsed == [(100.25, 'half, a "line')]
    assert [t for t, _ in log.parsed] == [100.0, 100.5]


def test_a_file_that_is_no_log_is_refused(tmp_path):
    path = tmp_path / "other.csv"
    path.write_text("a,b,c\n1,2,3\n")
    r = run("adev", str(path))
    assert r.returncode == 1 and "not a counter-link log" in r.stderr
