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
