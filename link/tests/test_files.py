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
    assert float(first[1]) == pytest.approx(1e-11, rel=0.1, abs=0)
    assert int(first[3]) == 511 and int(first[6]) == 511
    assert float(rows[4][1]) == pytest.approx(1e-11 / 4, rel=0.3, abs=0)  # tau 16 s
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 10000


def test_adev_of_a_period_log_equals_that_of_its_frequencies(tmp_path, noise_log):
    _, y = noise_log
    f_path, p_path = tmp_path / "f.csv", tmp_path / "p.csv"
    write_log(f_path, 10e6 * (1.0 + y))
    write_log(p_path, 1.0 / (10e6 * (1.0 + y)), unit="s")
    f_rows, p_rows = table(run("adev", str(f_path)).stdout), table(run("adev", str(p_path)).stdout)
    assert len(f_rows) == len(p_rows) == 9
    for a, b in zip(f_rows, p_rows):
        assert float(a[1]) == pytest.approx(float(b[1]), rel=1e-3, abs=0)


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


def counted_log(path, values, times=None, counts=None, unparsed_at=(), gate_ms=1000, first=40):
    """A log as `log` writes it: the counter's count after every row (or, with
    counts, those given: row -> count after it)."""
    times = times if times is not None else [1.8e9 + i * gate_ms / 1000.0 for i in range(len(values))]
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = logfile.Writer(f, {"gate_ms": gate_ms, "output": "frequency"})
        w.count(first)
        for i, (t, v) in enumerate(zip(times, values)):
            if i in unparsed_at:
                w.unparsed(t, "10.00\x00000 MHz")
            else:
                w.result(t, repr(float(v)), "Hz")
            if counts is None:
                w.count(first + i + 1)
            elif i + 1 in counts:
                w.count(counts[i + 1])


VALUES = list(10e6 + np.random.default_rng(11).normal(0.0, 1e-4, 40))
BUNCHED = [1.8e9 + i for i in range(10)] + [1.8e9 + 20 + 0.001 * i for i in range(10)] + \
          [1.8e9 + 20 + i for i in range(10, 30)]  # held back by the computer, then all at once


@pytest.mark.parametrize("case,kwargs,status,said", [
    ("complete, arrived in a burst", {"times": BUNCHED}, 0, None),
    ("two lost after row 12", {"counts": {12: 52, 13: 55, 40: 82}}, 1,
     "by the counter's count, 2 result(s) missing between rows 12 and 14"),
    ("one lost among rows 20 to 30", {"counts": {20: 60, 30: 71, 40: 81}}, 1,
     "by the counter's count, 1 result(s) missing between rows 20 and 31"),
    ("a damaged result is no lost one", {"unparsed_at": (7,)}, 1, "1 unparsed line(s) (row 8)"),
    ("count cleared mid-log", {"counts": {10: 50, 11: 1, 40: 30}}, 1,
     "the count went from 50 to 1 between rows 10 and 12"),
])
def test_adev_checks_a_log_by_the_counters_count(tmp_path, case, kwargs, status, said):
    path = tmp_path / "counted.csv"
    counted_log(path, VALUES, **kwargs)
    r = run("adev", str(path))
    assert r.returncode == status, r.stderr
    if said:
        assert said in r.stderr and "gap-free" in r.stderr
        if "missing" in said:
            assert "arrival times" not in r.stderr
        if "unparsed" in said:  # the count leaves room for it: a damaged result, not one more lost
            assert "missing" not in r.stderr
        assert run("adev", str(path), "--allow-gaps").returncode == 0
    else:
        assert r.stderr == "" and len(table(r.stdout)) == 5


def adev_csv(path):
    import csv
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def expected(path, nominal=None):
    from counter_link import stability
    log = logfile.read(str(path))
    y = stability.fractional([v for _, v in log.parsed], nominal)
    tau0 = float(log.meta["gate_ms"]) / 1000.0
    return y, stability.allan(y, tau0), {p.m: p for p in stability.modified_allan(y, tau0)}


def test_adev_table_and_csv_carry_each_deviation_in_its_own_column(noise_log, tmp_path):
    path, _ = noise_log
    out = tmp_path / "adev.csv"
    r = run("adev", str(path), "--csv", str(out))
    assert r.returncode == 0, r.stderr
    _, adev, mdev = expected(path)
    rows, full = table(r.stdout), adev_csv(out)
    assert len(rows) == len(full) == len(adev)
    for row, f, a in zip(rows, full, adev):
        m = mdev.get(a.m)
        assert float(f["tau_s"]) == a.tau and int(f["m"]) == a.m
        # Full precision in the file, 4 and 3 digits in the table.
        assert (float(f["adev"]), float(f["adev_error"]), int(f["adev_terms"]), float(f["adev_edf"])) == \
               (a.deviation, a.error, a.terms, a.edf)
        assert float(row[1]) == pytest.approx(a.deviation, rel=1e-4, abs=0)
        assert float(row[2]) == pytest.approx(a.error, rel=1e-2, abs=0) and int(row[3]) == a.terms
        if m is None:
            assert len(row) == 4 and f["mdev"] == ""
            continue
        assert (float(f["mdev"]), float(f["mdev_error"]), int(f["mdev_terms"]), float(f["mdev_edf"])) == \
               (m.deviation, m.error, m.terms, m.edf)
        assert float(row[4]) == pytest.approx(m.deviation, rel=1e-4, abs=0)
        assert float(row[5]) == pytest.approx(m.error, rel=1e-2, abs=0) and int(row[6]) == m.terms
    # From m = 2 on the two deviations and their error bars differ, so a
    # column taken from the other would show.
    assert all(abs(a.deviation / mdev[a.m].deviation - 1) > 0.05 and abs(a.error / mdev[a.m].error - 1) > 0.05
               for a in adev[2:] if a.m in mdev)


def test_adev_against_a_nominal_value(tmp_path):
    path = tmp_path / "offset.csv"
    values = 10e6 + 0.5 + np.random.default_rng(4).normal(0.0, 1e-4, 64)
    counted_log(path, values)
    out = tmp_path / "adev.csv"
    r = run("adev", str(path), "--nominal", "10e6", "--csv", str(out))
    assert r.returncode == 0, r.stderr
    assert "reference value 10000000 Hz" in r.stdout
    mean = float(r.stdout.split("fractional frequency: mean ")[1].split(",")[0])
    assert mean == pytest.approx(0.5e-7, rel=1e-3, abs=0)
    _, adev, _ = expected(path, nominal=10e6)
    assert [float(row["adev"]) for row in adev_csv(out)] == [p.deviation for p in adev]
    _, by_mean, _ = expected(path)
    assert adev[0].deviation != by_mean[0].deviation


@pytest.mark.parametrize("spec,taus", [
    ("octave", [0.5, 1, 2, 4, 8, 16, 32]),
    ("decade", [0.5, 1, 2.5, 5, 10, 25, 50]),
    ("1,5,60,2", [1, 2, 5, 60]),
])
def test_adev_taus(tmp_path, spec, taus):
    path = tmp_path / "taus.csv"
    counted_log(path, VALUES * 6, gate_ms=500)  # 240 results: m up to 120
    r = run("adev", str(path), "--taus", spec)
    assert r.returncode == 0, r.stderr
    assert [float(row[0]) for row in table(r.stdout)] == taus


def test_adev_taus_all_and_the_ones_that_do_not_fit(tmp_path):
    path = tmp_path / "taus.csv"
    counted_log(path, VALUES, gate_ms=500)
    r = run("adev", str(path), "--taus", "all")
    assert [float(row[0]) for row in table(r.stdout)] == [0.5 * m for m in range(1, 21)]
    r = run("adev", str(path), "--taus", "1,100")
    assert r.returncode == 0 and [float(row[0]) for row in table(r.stdout)] == [1]
    assert "left out, too long for this log: tau 100 s" in r.stdout
    for bad in ("0.7", "fast"):
        r = run("adev", str(path), "--taus", bad)
        assert r.returncode == 2, r.stderr


def test_adev_plot_draws_each_curve_under_its_own_label(noise_log, tmp_path, monkeypatch):
    # The program itself, in this process, with the figure kept.
    from counter_link import cli, plots

    figures = []

    def keep(path, adev, mdev, title):
        figures.append(plots.deviation_figure(adev, mdev, title))
        figures[-1].savefig(path)

    monkeypatch.setattr(plots, "deviations", keep)
    path, _ = noise_log
    png, out = tmp_path / "adev.png", tmp_path / "adev.csv"
    assert cli.main(["adev", str(path), "--plot", str(png), "--csv", str(out)]) == 0
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    ax = figures[0].axes[0]
    curves = {c.get_label(): c.lines[0] for c in ax.containers}
    full = adev_csv(out)
    assert int(full[-1]["adev_terms"]) < plots.MIN_PLOT_TERMS  # in the table, not in the plot
    for label, column in ((plots.ADEV_LABEL, "adev"), (plots.MDEV_LABEL, "mdev")):
        kept = [r for r in full if r[column] and int(r[column + "_terms"]) >= plots.MIN_PLOT_TERMS]
        assert list(curves[label].get_xdata()) == [float(r["tau_s"]) for r in kept]
        assert list(curves[label].get_ydata()) == [float(r[column]) for r in kept]
    guides = {line.get_label(): line for line in ax.lines if line.get_label().startswith("$")}
    for label, slope in ((r"$\tau^{-1/2}$", -0.5), (r"$\tau^{-1}$", -1.0)):
        x, y = guides[label].get_xdata(), guides[label].get_ydata()
        assert y[0] == float(full[0]["adev"])
        assert np.log(y[-1] / y[0]) / np.log(x[-1] / x[0]) == pytest.approx(slope)


def test_plot_takes_the_name_of_its_picture_from_the_log(tmp_path):
    path = tmp_path / "run.csv"
    counted_log(path, VALUES)
    r = run("plot", str(path))
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "run.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    for option in ("--plot", "--out"):
        png = tmp_path / f"other{option}.png"
        assert run("plot", str(path), option, str(png)).returncode == 0 and png.exists()


def test_unparsed_text_is_escaped_and_the_file_is_one_encoding(tmp_path):
    path = tmp_path / "w.csv"
    with open(path, "w", newline="", encoding=logfile.ENCODING) as f:
        w = logfile.Writer(f, {"gate_ms": 250, "port": "/dev/ttyé"})
        w.unparsed(100.0, "10.0\x1b[2J\x00\r\xe9\\x MHz")  # a line as read: each byte one character
        w.result(100.25, "10000000.0001", "Hz")
    raw = path.read_bytes()
    assert all(b == 0x0A or 0x20 <= b < 0x7F for b in raw), raw
    log = logfile.read(str(path))
    assert log.unparsed == [(100.0, "10.0\\x1b[2J\\x00\\x0d\\xe9\\\\x MHz")]
    assert log.meta["port"] == "/dev/tty\\xe9" and log.values == [None, 10000000.0001]
