"""The counter on the other end of a serial line.

A command is a prefix ".", an optional decimal number and one letter, with
nothing in between: ".1000A" sets the gate time to 1000 ms, ".A" asks for it
and the counter answers "A1000" (CR LF ends every line). Setting commands are
silent and a refused value is ignored without a reply, so every change here
is read back. The counter sends its result lines on the same line, one per
gate; they are told from replies by their form (numbers.parse_result).
"""

from __future__ import annotations

import re
import time
from dataclasses import dataclass, field

import serial

from .numbers import FREQUENCY, NotAResult, Reading, parse_result

DC3 = b"\x13"  # control-S: save the trim offsets
INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1


class LinkError(Exception):
    """The counter did not answer, or the port cannot be used."""


class Refused(Exception):
    """A value the counter does not take (exit status 1)."""


@dataclass(frozen=True)
class Setting:
    name: str
    letter: str
    lo: int
    hi: int
    unit: str
    help: str
    choices: dict = field(default_factory=dict)  # name -> number
    only: tuple = ()      # when not empty: the only accepted numbers
    relative: bool = False  # the offset: the command adds to it
    accepted: str = ""      # the accepted values in words, where a list says it badly

    def range_text(self) -> str:
        if self.accepted:
            return self.accepted
        if self.only:
            numbers = ", ".join(str(v) for v in self.only)
            text = f"{numbers}"
        else:
            text = f"{self.lo} to {self.hi}"
        if self.unit:
            text += f" {self.unit}"
        names = [f"{k} ({v})" for k, v in self.choices.items()]
        if names:
            text += "; by name: " + ", ".join(names)
        return text

    def accepts(self, n: int) -> bool:
        if self.only:
            return n in self.only
        return self.lo <= n <= self.hi

    def number(self, text: str) -> int:
        """The number of a value given on the command line."""
        key = text.strip().lower()
        if key in self.choices:
            return self.choices[key]
        try:
            return int(key, 10)
        except ValueError:
            raise Refused(f"{self.name}: '{text}' is not a value; accepted: {self.range_text()}") from None

    def shown(self, n: int) -> str:
        for k, v in self.choices.items():
            if v == n:
                return k
        return str(n)


_ON_OFF = {"off": 0, "on": 1}

SETTINGS = [
    Setting("gate", "A", 0, 29999, "ms", "gate time: one result per gate"),
    Setting("timeout", "C", 0, 1599, "ms", "longest time without an input edge before the measurement restarts"),
    Setting("digits", "E", 0, 15, "", "significant digits of a result; auto (0) chooses them from the gate",
            choices={"auto": 0}, only=(0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), accepted="auto (0) or 5 to 15"),
    Setting("prescaler", "G", 0, 1, "", "an outside prescaler divides the input: results are multiplied by factor",
            choices=dict(_ON_OFF)),
    Setting("factor", "I", 0, 99998, "", "factor of the outside prescaler"),
    Setting("contrast", "K", 0, 50, "", "LCD contrast step"),
    Setting("led", "L", 1, 9999, "ms", "length of the LED pulse per result"),
    Setting("offset", "O", INT32_MIN, INT32_MAX, "e-12",
            "trim offset of the reference in use, in 1e-12 of the result; kept until power-off unless saved "
            "with save-offsets", relative=True),
    Setting("rpm-divisor", "P", 1, 99999, "", "pulses per revolution for the rpm form"),
    Setting("output", "R", 0, 4, "", "result sent on the serial line after each gate (4 sends nothing, like 0)",
            choices={"none": 0, "frequency": 1, "period": 2, "rpm": 3}),
    Setting("width", "W", 16, 20, "columns", "LCD width", only=(16, 20), accepted="16 or 20 columns"),
    Setting("format", "Y", 0, 3, "", "number form of results: units or exponent, decimal point or comma",
            choices={"units": 0, "exponent": 1, "units-comma": 2, "exponent-comma": 3}),
    Setting("regression", "Z", 0, 1, "", "frequency from the least-squares line (on) or from the first and last "
            "time stamp (off)", choices=dict(_ON_OFF)),
    Setting("prescaler-switch", "x", 0, 1, "", "after the automatic /4 prescaler switches: go on measuring "
            "(continue) or restart the gate (restart)", choices={"continue": 0, "restart": 1}),
]
BY_NAME = {s.name: s for s in SETTINGS}

OUTPUT_QUANTITY = {1: FREQUENCY, 2: "period", 3: "rpm"}


@dataclass(frozen=True)
class Statistics:
    n: int
    mean: Reading
    maximum: Reading
    minimum: Reading
    sdev: Reading
    lines: tuple


class Instrument:
    def __init__(self, port: str, baud: int = 115200, answer_timeout: float = 2.0):
        try:
            self.port = serial.Serial(port, baud, timeout=0.05)
        except (serial.SerialException, OSError) as e:
            raise LinkError(f"cannot open {port}: {e}") from None
        self.answer_timeout = answer_timeout
        self._partial = b""

    def close(self) -> None:
        self.port.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- lines ----------------------------------------------------------------
    def send(self, command: bytes) -> None:
        self.port.write(command)
        self.port.flush()

    def read_line(self, deadline: float) -> tuple[float, str] | None:
        """The next complete line (without CR LF) and the computer's time at its
        end, or None when the deadline passes first."""
        while True:
            nl = self._partial.find(b"\n")
            if nl >= 0:
                raw, self._partial = self._partial[:nl], self._partial[nl + 1:]
                return time.time(), raw.rstrip(b"\r").decode("latin-1")
            if time.monotonic() >= deadline:
                return None
            chunk = self.port.read(max(1, self.port.in_waiting))
            if chunk:
                self._partial += chunk

    def discard_input(self) -> None:
        self.port.reset_input_buffer()
        self._partial = b""

    def _answer(self, command: bytes, pattern: re.Pattern) -> re.Match:
        """Sends a query and waits for the reply that matches; result lines
        that arrive meanwhile are passed over."""
        self.discard_input()
        self.send(command)
        deadline = time.monotonic() + self.answer_timeout
        while True:
            got = self.read_line(deadline)
            if got is None:
                raise LinkError(f"no answer to {command.decode('latin-1')!r} within {self.answer_timeout:g} s "
                                f"(port {self.port.port} at {self.port.baudrate} baud: is the counter "
                                "connected and set to this rate?)")
            m = pattern.match(got[1])
            if m:
                return m

    def ping(self) -> None:
        """The line test: the counter answers "*" once it has read every
        byte sent before."""
        self._answer(b".*", re.compile(r"^\*$"))

    # --- settings ---------------------------------------------------------------
    def get(self, setting: Setting) -> int:
        m = self._answer(b"." + setting.letter.encode(), re.compile(rf"^{setting.letter}(-?\d+)$"))
        return int(m.group(1))

    def set(self, setting: Setting, n: int) -> int:
        """Sets and reads back; raises Refused when the counter kept another value."""
        if not INT32_MIN <= n <= INT32_MAX or (n < 0 and not setting.relative):
            # The counter would read such a number as another one (it keeps
            # 32 bits and a minus only counts for the offset): never sent.
            raise Refused(f"{setting.name} {n} was not sent: the counter accepts {setting.range_text()}")
        if setting.relative:
            before = self.get(setting)
            if n == 0:
                self.send(b".0O")
            else:
                step = n - before
                if step != 0:
                    self.send(b".-%dO" % -step if step < 0 else b".%dO" % step)
        else:
            self.send(b".%d%s" % (n, setting.letter.encode()))
        now = self.get(setting)
        if now != n:
            raise Refused(f"{setting.name} {n} was not taken: the counter accepts {setting.range_text()} "
                          f"over the serial line; it still has {setting.shown(now)}")
        return now

    def save_offsets(self) -> None:
        self.send(b"." + DC3)
        self.ping()

    # --- the rest -----------------------------------------------------------------
    def version(self) -> str:
        self.discard_input()
        self.send(b".V.*")
        deadline = time.monotonic() + self.answer_timeout
        text = None
        while True:
            got = self.read_line(deadline)
            if got is None:
                raise LinkError("no answer to the version query")
            if got[1] == "*":
                if text is None:
                    raise LinkError("the counter answered the line test but sent no version")
                return text
            if not _is_result(got[1]):
                text = got[1]

    def statistics(self) -> Statistics:
        """The five statistics lines: count, mean, maximum, minimum, standard
        deviation; the counter sends them back to back."""
        self.discard_input()
        self.send(b".#")
        deadline = time.monotonic() + self.answer_timeout
        lines = []
        while len(lines) < 5:
            got = self.read_line(deadline)
            if got is None:
                raise LinkError("no complete answer to the statistics query")
            if not lines:
                if re.match(r"^\+\d+$", got[1]):
                    lines.append(got[1])
                continue
            lines.append(got[1])
        try:
            values = [parse_result(t, FREQUENCY) for t in lines[1:]]
        except NotAResult as e:
            raise LinkError(f"statistics line not understood: {e}") from None
        return Statistics(int(lines[0][1:]), *values, tuple(lines))

    def count(self) -> int:
        return int(self._answer(b".1#", re.compile(r"^\+(\d+)$")).group(1))

    def clear_statistics(self) -> int:
        """Clears and reads the count back: 0, or 1 if a result came in between."""
        before = self.count()
        for _ in range(3):
            self.send(b".0#")
            after = self.count()
            if after == 0 or after < before:
                return after
        raise LinkError(f"the statistics were not cleared: the count stays at {after}")


def _is_result(text: str) -> bool:
    try:
        parse_result(text)
        return True
    except NotAResult:
        return False
