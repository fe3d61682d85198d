"""counter-link on a line that is not perfect: a paused computer, lost and
damaged lines, a counter that goes away mid-log. The firmware runs on the
virtual board; faults are made on the way (conftest.Line) or on the program."""

import os
import re
import signal
import subprocess
import time

import pytest

from conftest import COUNTER_LINK, Line, data_rows, link_env, run_link


def start_log(port, out, *args):
    return subprocess.Popen([str(COUNTER_LINK), "log", "--out", str(out), *args], env=link_env(port),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_for_rows(out, n, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if out.exists() and sum(1 for line in out.read_text().splitlines() if line[:1].isdigit()) >= n:
            return
        time.sleep(0.02)
    raise AssertionError(f"{out}: fewer than {n} rows after {timeout} s")


def adev(path, *args):
    return subprocess.run([str(COUNTER_LINK), "adev", str(path), *args], capture_output=True, text=True, timeout=60)


@pytest.fixture
def gate_100(board):
    run_link(board, "set", "gate", "100")
    yield
    run_link(board, "set", "gate", "1000")


def test_a_paused_program_loses_no_results_and_adev_takes_the_log(board, gate_100, tmp_path):
    out = tmp_path / "paused.csv"
    log = start_log(board.port, out, "--count", "30")
    wait_for_rows(out, 5)
    log.send_signal(signal.SIGSTOP)  # the lines wait in the terminal's buffer meanwhile
    time.sleep(1.5)
    log.send_signal(signal.SIGCONT)
    _, err = log.communicate(timeout=30)
    assert log.returncode == 0, err
    rows = data_rows(out.read_text())
    times = [float(r[0]) for r in rows]
    assert max(b - a for a, b in zip(times, times[1:])) > 1.0  # by the arrival times, a hole
    assert "30 rows; the counter's count (30 results) confirms that none is missing" in err
    r = adev(out)
    assert r.returncode == 0, r.stderr
    assert "gap" not in r.stdout + r.stderr
    # Without the counter's counts the same rows are judged by their times.
    stripped = tmp_path / "no-counts.csv"
    stripped.write_text("".join(line for line in out.read_text().splitlines(keepends=True)
                                if not line.startswith("# count=")))
    r = adev(stripped)
    assert r.returncode == 1 and "in the arrival times" in r.stderr


class Faults:
    """Counting the results after the log's first count reply: drops the 6th
    and damages the 9th (which becomes row 8)."""

    def __init__(self):
        self.started = False
        self.results = 0
        self.dropped = self.damaged = False

    def __call__(self, line):
        if re.match(rb"^\+\d+\r\n$", line):
            self.started = True
        elif self.started and line[:1].isdigit():
            self.results += 1
            if self.results == 6:
                self.dropped = True
                return b""
            if self.results == 9:
                self.damaged = True
                return line[:3] + b"\x1b[2J\x00\xe9" + line[3:]
        return line


def test_a_lost_result_is_found_by_the_count_and_a_damaged_one_kept_escaped(board, tmp_path):
    run_link(board, "set", "gate", "250")
    out = tmp_path / "lossy.csv"
    faults = Faults()
    try:
        with Line(board, faults) as line:
            log = start_log(line.port, out, "--count", "12")
            _, err = log.communicate(timeout=30)
    finally:
        run_link(board, "set", "gate", "1000")
    assert log.returncode == 0, err
    assert faults.dropped and faults.damaged
    text = out.read_text(encoding="ascii")  # nothing but printable ASCII in the file
    assert "\x1b" not in text and "\x00" not in text
    rows = data_rows(text)
    assert len(rows) == 12
    damaged = [i + 1 for i, r in enumerate(rows) if r[1] == ""]
    assert damaged == [8] and "\\x1b[2J\\x00\\xe9" in rows[damaged[0] - 1][3]
    assert "by the counter's count, 1 result(s) missing" in err
    r = adev(out)
    assert r.returncode == 1
    assert f"1 unparsed line(s) (row {damaged[0]})" in r.stderr
    where = re.search(r"by the counter's count, 1 result\(s\) missing between rows (\d+) and (\d+)", r.stderr)
    assert where, r.stderr
    # The lost result came after row 5; the counts, asked after the rows,
    # place it to a row or two.
    after, before = map(int, where.groups())
    assert after <= 5 < before and before - after <= 3, r.stderr
    assert adev(out, "--allow-gaps").returncode == 0


@pytest.mark.parametrize("fault,status,said,not_said", [
    ("first reply damaged", 0, "gate 300 ms", "answer"),
    ("every reply damaged", 3, "bytes arrived but no reply", "set to this rate"),
    ("every reply lost", 3, "result lines arrive, but no reply", "bytes arrived"),
    ("nothing comes back", 3, "nothing arrived", "bytes arrived"),
])
def test_set_tells_a_damaged_reply_from_none(board, fault, status, said, not_said):
    replies = []

    def tamper(line):
        if not re.match(rb"^A\d+\r\n$", line):
            return b"" if fault == "nothing comes back" else line
        replies.append(line)
        if fault == "first reply damaged" and len(replies) > 1:
            return line
        return b"A3\x1b[0m\x000\r\n" if "damaged" in fault else b""

    try:
        with Line(board, tamper) as line:
            r = subprocess.run([str(COUNTER_LINK), "set", "gate", "300", "--answer-timeout", "0.5"],
                               env=link_env(line.port), capture_output=True, text=True, timeout=30)
        assert r.returncode == status, r.stderr
        assert said in r.stdout + r.stderr and not_said not in r.stderr
        assert "\x1b" not in r.stderr and len(replies) == 2  # asked again once
        if status:
            assert "gate 300 was sent" in r.stderr
        if fault == "every reply damaged":
            assert "\\x1b[0m\\x00" in r.stderr
        # The counter took the value in every case.
        assert run_link(board, "get", "gate").stdout.strip() == "300"
    finally:
        run_link(board, "set", "gate", "1000")


def test_a_counter_that_goes_away_mid_log_leaves_the_file_and_says_so(board, gate_100, tmp_path):
    out = tmp_path / "cut.csv"
    with Line(board) as line:
        log = start_log(line.port, out, "--count", "1000")
        wait_for_rows(out, 6)
        line.unplug()
        _, err = log.communicate(timeout=30)
    assert log.returncode == 3, err
    rows = len(data_rows(out.read_text()))
    assert rows >= 6
    assert "the serial port failed" in err
    assert f"the file {out} is kept: {rows} rows" in err


def test_sigterm_ends_a_log_with_its_summary(board, gate_100, tmp_path):
    out = tmp_path / "term.csv"
    log = start_log(board.port, out)
    wait_for_rows(out, 4)
    log.send_signal(signal.SIGTERM)
    _, err = log.communicate(timeout=30)
    assert log.returncode == 0, err
    rows = len(data_rows(out.read_text()))
    assert f"logged {rows} results" in err and f"the file {out} is kept: {rows} rows" in err
    assert "confirms that none is missing" in err


def test_log_says_at_once_that_it_waits_and_shows_its_progress(board, tmp_path):
    import pty

    run_link(board, "set", "gate", "2000")
    master, slave = pty.openpty()
    out = tmp_path / "slow.csv"
    seen = b""
    try:
        log = subprocess.Popen([str(COUNTER_LINK), "log", "--count", "2", "--seconds", "60", "--out", str(out)],
                               env=link_env(board.port), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=slave)
        os.close(slave)
        started = time.monotonic()
        early = None
        while log.poll() is None or seen.count(b"\n") < 3:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the program has ended and closed its side
                break
            seen += chunk
            if early is None and b"waiting for the first result" in seen:
                early = time.monotonic() - started
        log.wait(timeout=30)
    finally:
        os.close(master)
        run_link(board, "set", "gate", "1000")
    text = seen.decode()
    assert log.returncode == 0, text
    assert early is not None and early < 1.5, text
    assert "gate 2 s: it comes within about 2 s" in text and "logging until 2 results" in text
    assert re.search(r"1/2 results, 0 unparsed, \d+/60 s; last 10\.0+ MHz", text), text
    assert "logged 2 results" in text
