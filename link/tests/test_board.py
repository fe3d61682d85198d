"""counter-link against the firmware on the virtual board, through counter-sim's
pseudo-terminal: the same device file a USB serial adapter gives, no mock."""

import csv
import io
import statistics

import pytest

from conftest import run_link


def logged(b, *args):
    r = run_link(b, "log", *args)
    rows = [row for row in csv.reader(io.StringIO(r.stdout)) if row and not row[0].startswith("#")]
    assert rows[0] == ["time", "value", "unit", "unparsed"]
    return rows[1:], r.stderr


def test_version_and_every_setting_by_name(board):
    assert run_link(board, "version").stdout.strip() == "Zorv Varnik-TQ-40 V1.2 2023-1-08"
    listing = dict(line.split()[:2] for line in run_link(board, "get").stdout.splitlines())
    assert set(listing) == {"gate", "timeout", "digits", "prescaler", "factor", "contrast", "led", "offset",
                            "rpm-divisor", "output", "width", "format", "regression", "prescaler-switch"}
    assert listing["timeout"] == "1500" and listing["output"] == "frequency" and listing["width"] == "16"


def test_gate_of_2000_ms_gives_a_result_every_2_s(board):
    assert run_link(board, "set", "gate", "2000").stdout.split() == ["gate", "2000", "ms"]
    assert run_link(board, "get", "gate").stdout.strip() == "2000"
    mark = len(board.lines)
    rows, _ = logged(board, "--count", "3")
    # On the computer's clock, as a user sees them ...
    times = [float(r[0]) for r in rows]
    assert all(abs((b - a) - 2.0) < 0.25 for a, b in zip(times, times[1:])), times
    # ... and on the board's own: a gate is 2 s and a few microseconds.
    sim = [t for t, text in board.serial_lines_since(mark) if text[:1].isdigit()]
    assert len(sim) >= 3
    assert all(abs((b - a) - 2.0) < 0.001 for a, b in zip(sim[-3:], sim[-2:])), sim
    run_link(board, "set", "gate", "1000")


@pytest.mark.parametrize("name,value,accepted,kept", [
    ("timeout", "1600", "0 to 1599 ms", "1500"),
    ("digits", "4", "auto (0) or 5 to 15", "12"),
    ("width", "18", "16 or 20 columns", "16"),
    ("led", "0", "1 to 9999 ms", "50"),
])
def test_a_value_the_counter_refuses_fails_with_its_range(board, name, value, accepted, kept):
    r = run_link(board, "set", name, value, check=False)
    assert r.returncode == 1
    assert accepted in r.stderr and f"still has {kept}" in r.stderr
    assert run_link(board, "get", name).stdout.strip() == kept


def test_a_number_the_counter_would_misread_is_not_sent(board):
    # ".-5A" would set the gate to 5 ms: the minus only counts for the offset.
    r = run_link(board, "set", "gate", "-5", check=False)
    assert r.returncode == 1 and "was not sent" in r.stderr and "0 to 29999 ms" in r.stderr
    assert run_link(board, "get", "gate").stdout.strip() == "1000"


def test_log_of_ten_results_at_10_mhz(board):
    run_link(board, "set", "gate", "250")
    rows, summary = logged(board, "--count", "10")
    run_link(board, "set", "gate", "1000")
    assert len(rows) == 10
    assert all(r[2] == "Hz" and r[3] == "" for r in rows)
    values = [float(r[1]) for r in rows]
    # 20 ps of jitter on ~12 500 stamps in 250 ms: about 1e-12 of the frequency.
    assert all(abs(v - 1e7) < 1e-3 for v in values), values
    assert "logged 10 results (0 unparsed" in summary


# (format, output, value near, unit); every number form the counter sends
# over the line, read back through a real log.
FORMS = [
    ("units", "frequency", 1e7, "Hz"),
    ("exponent", "frequency", 1e7, "Hz"),
    ("units-comma", "frequency", 1e7, "Hz"),
    ("exponent-comma", "period", 1e-7, "s"),
    ("units", "period", 1e-7, "s"),
    ("units-comma", "rpm", 6e8, "rpm"),
    ("exponent", "rpm", 6e8, "rpm"),
]


@pytest.mark.parametrize("fmt,output,near,unit", FORMS)
def test_each_number_form_from_the_board(board, fmt, output, near, unit):
    r = run_link(board, "set", "gate", "100", "format", fmt, "output", output)
    assert r.stdout.splitlines() == ["gate 100 ms", f"format {fmt}", f"output {output}"]
    mark = len(board.lines)
    try:
        rows, _ = logged(board, "--count", "2")
    finally:
        run_link(board, "set", "output", "frequency", "format", "units", "gate", "1000")
    assert [r[2] for r in rows] == [unit, unit]
    assert all(float(r[1]) == pytest.approx(near, rel=1e-9) for r in rows)
    sent = [text for _, text in board.serial_lines_since(mark)]
    assert any(("," in t) == ("comma" in fmt) and ("E" in t) == ("exponent" in fmt) for t in sent if t[0].isdigit())


def test_statistics_clear_and_count_again(board):
    run_link(board, "set", "gate", "100")
    try:
        assert run_link(board, "clear-stats").stdout.startswith("statistics cleared")
        logged(board, "--count", "4")
        out = run_link(board, "stats").stdout.splitlines()
    finally:
        run_link(board, "set", "gate", "1000")
    fields = {line.split()[0]: line.split()[1:] for line in out}
    assert int(fields["n"][0]) >= 4
    for name in ("mean", "max", "min"):
        assert float(fields[name][0]) == pytest.approx(1e7, rel=1e-9) and fields[name][1] == "Hz"
    # 20 ps of jitter spread the results by about 1e-4 Hz at 100 ms: below the
    # 1 mHz that the counter's text can show, which is said, not shown as 0.
    # (Max and min are written to 0.1 mHz, so a few results may show equal.)
    assert float(fields["max"][0]) >= float(fields["min"][0])
    assert fields["sdev"][:3] == ["<", "0.001", "Hz"], out


def test_offset_is_set_absolutely_and_saved(board):
    run_link(board, "set", "gate", "200")
    try:
        assert run_link(board, "set", "offset", "-25").stdout.split()[:2] == ["offset", "-25"]
        assert run_link(board, "set", "offset", "1000").stdout.split()[:2] == ["offset", "1000"]
        assert run_link(board, "get", "offset").stdout.strip() == "1000"
        assert run_link(board, "save-offsets").returncode == 0
        rows, _ = logged(board, "--count", "3")
    finally:
        run_link(board, "set", "offset", "0", "gate", "1000")
    # +1000e-12 of 10 MHz: 10 mHz more (12 digits show 0.1 mHz; the jitter
    # at 200 ms is a few 0.01 mHz).
    assert statistics.mean(float(r[1]) for r in rows) == pytest.approx(1e7 + 0.01, abs=2e-4)
    assert run_link(board, "get", "offset").stdout.strip() == "0"


def test_a_port_at_another_rate_gets_no_answer(board):
    mark = len(board.lines)
    r = run_link(board, "--baud", "9600", "get", "gate", "--answer-timeout", "0.5", check=False)
    assert r.returncode == 3
    assert "no answer" in r.stderr and "9600 baud" in r.stderr
    assert any("rate mismatch: the port is set to 9600 baud, UART1 runs at 115204 baud" in line
               for line in board.lines[mark:])
    # The same line at the counter's rate answers again.
    assert run_link(board, "get", "gate", "--baud", "115200").stdout.strip() == "1000"


def test_what_is_sent_while_no_program_listens_is_lost(board):
    # Results have been sent all along; a program that opens the port gets
    # only what comes from then on, as on a line plugged in just then.
    import time

    import serial

    def results():
        return [t for t, text in board.serial_lines_since(0) if text[:1].isdigit()]

    before = len(results())
    deadline = time.monotonic() + 5
    while len(results()) < before + 3 and time.monotonic() < deadline:  # three sent, port closed
        time.sleep(0.01)
    assert len(results()) >= before + 3
    # Right after a result the next is a gate (1 s) away: whatever comes now is old.
    with serial.Serial(board.port, 115200, timeout=0.3) as port:
        assert port.read(4096) == b""


def test_a_line_that_is_no_result_is_counted_and_kept(board, tmp_path):
    # A second program writes a query on the same line while the log runs:
    # the counter's reply "A200" comes between the results.
    import os
    import subprocess
    import time

    from conftest import COUNTER_LINK

    run_link(board, "set", "gate", "200")
    out = tmp_path / "log.csv"
    try:
        log = subprocess.Popen([str(COUNTER_LINK), "--port", board.port, "log", "--count", "5", "--out", str(out)],
                               stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 10  # the log has asked its questions and reads results
        while (not out.exists() or out.read_text().count("\n") < 3) and time.monotonic() < deadline:
            time.sleep(0.02)
        fd = os.open(board.port, os.O_WRONLY | os.O_NOCTTY)  # writes only: the log reads alone
        os.write(fd, b".A")
        os.close(fd)
        _, err = log.communicate(timeout=30)
    finally:
        run_link(board, "set", "gate", "1000")
    assert log.returncode == 0, err
    rows = [row for row in csv.reader(io.StringIO(out.read_text())) if row and not row[0].startswith("#")][1:]
    assert len(rows) == 5, rows
    assert [r[1:] for r in rows if r[1] == ""] == [["", "", "A200"]]
    assert sum(1 for r in rows if r[2] == "Hz") == 4
    assert "logged 5 results (1 unparsed, kept as text)" in err


def test_log_refuses_a_counter_that_sends_no_results(board, tmp_path):
    run_link(board, "set", "output", "none")
    try:
        r = run_link(board, "log", "--count", "1", "--out", str(tmp_path / "x.csv"), check=False)
    finally:
        run_link(board, "set", "output", "frequency")
    assert r.returncode == 1 and "sends no results" in r.stderr
    assert not (tmp_path / "x.csv").exists()
