import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

LINK_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(LINK_DIR))

REPO = LINK_DIR.parent
COUNTER_LINK = LINK_DIR / "counter-link"


def counter_sim_path() -> Path:
    return Path(os.environ.get("COUNTER_SIM", REPO / "build" / "host" / "counter-sim"))


class VirtualBoard:
    """counter-sim with its UART on a pseudo-terminal, paced to the wall
    clock; every line it prints is kept (with the SERIAL lines' simulated
    times)."""

    def __init__(self, *options: str):
        sim = counter_sim_path()
        if not sim.exists():
            pytest.fail(f"{sim} is missing: build the host preset first (or set COUNTER_SIM)")
        self.proc = subprocess.Popen([str(sim), "--serial-pty", "--realtime", *options],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        first = self.proc.stdout.readline()
        if not first.startswith("SERIAL-PTY "):
            self.proc.kill()
            pytest.fail(f"counter-sim did not open a pseudo-terminal: {first!r}")
        self.port = first.split(None, 1)[1].strip()
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def serial_lines_since(self, count: int):
        """(simulated time, text) of the SERIAL lines after the first `count` lines of output."""
        out = []
        for line in self.lines[count:]:
            head, _, rest = line.partition(" ")
            if head.startswith("T=") and rest.startswith("SERIAL "):
                out.append((float(head[2:]), rest[len("SERIAL "):]))
        return out

    def stop(self) -> int:
        self.proc.send_signal(signal.SIGINT)
        try:
            status = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self._reader.join(timeout=5)
        return status


@pytest.fixture(scope="session")
def board():
    b = VirtualBoard("--signal", "10e6", "--jitter-ps", "20")
    # The start screen lasts 2 s; the line test answers once the firmware runs.
    deadline = time.monotonic() + 20
    while run_link(b, "version", check=False).returncode != 0:
        if time.monotonic() > deadline:
            b.stop()
            pytest.fail("the virtual board never answered")
    yield b
    assert b.stop() == 0, "\n".join(b.lines[-20:])
    assert any(line.endswith(" END") for line in b.lines[-3:])


def run_link(b, *args: str, check: bool = True, timeout: float = 120) -> subprocess.CompletedProcess:
    """Runs the counter-link program itself, on the board's pseudo-terminal."""
    env = dict(os.environ, COUNTER_LINK_PORT=b.port)
    result = subprocess.run([str(COUNTER_LINK), *args], capture_output=True, text=True, env=env, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"counter-link {' '.join(args)}: status {result.returncode}\n{result.stderr}")
    return result


class Line:
    """An imperfect line between counter-link and the board: a second
    pseudo-terminal (`port`) whose far end passes every byte on to the board's
    and back. What the board sends goes through `tamper` line by line
    (CR LF included), which returns the bytes to pass on: the line itself,
    a damaged one, or nothing. `unplug` takes the line away as a pulled USB
    adapter or a dead counter does."""

    def __init__(self, board, tamper=None):
        import serial
        import tty

        self.tamper = tamper or (lambda line: line)
        self._board = serial.Serial(board.port, 115200, timeout=0.02)
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)  # no echo before counter-link opens it
        self.port = os.ttyname(self._slave)
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=f, daemon=True) for f in (self._up, self._down)]
        for t in self._threads:
            t.start()

    def _up(self):
        import select

        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self._master], [], [], 0.05)
                if ready:
                    self._board.write(os.read(self._master, 1024))
            except (OSError, ValueError):
                return

    def _down(self):
        pending = b""
        while not self._stop.is_set():
            try:
                pending += self._board.read(1024)
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    out = self.tamper(line + b"\n")
                    if out:
                        os.write(self._master, out)
            except (OSError, ValueError):
                return

    def unplug(self):
        self._stop.set()
        for t in self._threads:
            t.join(timeout=2)
        if self._master is not None:
            os.close(self._master)
            self._master = None

    def close(self):
        self.unplug()
        self._board.close()
        os.close(self._slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def link_env(port: str) -> dict:
    return dict(os.environ, COUNTER_LINK_PORT=port)


def data_rows(text: str) -> list:
    """The rows of a log's text after its column titles, without the comment lines."""
    import csv
    import io

    rows = [row for row in csv.reader(io.StringIO(text)) if row and not row[0].startswith("#")]
    assert rows[0] == ["time", "value", "unit", "unparsed"]
    return rows[1:]
