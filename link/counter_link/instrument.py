"""The counter on the other end of a serial line.

A command is a prefix ".", an optional decimal number and one letter, with
nothing in between: ".1000A" sets the gate time to 1000 ms, ".A" asks for it
and the counter answers "A1000" (CR LF ends every line). Setting commands are
silent and a refused value is ignored without a reply, so every change here
is read back. The counter sends its result lines on the same line, one per
gate; they are told from replies by their form (numbers.parse_result).

Queries are asked again once when no valid reply comes: they change nothing,
and on a noisy line one damaged reply is no reason to give up.

The commands of the program use only the public methods of Instrument
(get, set, save_offsets, version, statistics, count, ask_count, read_line,
count_reply); a class that speaks another command set of the counter
offers the same methods and can stand in for this one.
"""

from __future__ import annotations

import re
import time
from dataclasses import dataclass

import serial

from .numbers import FREQUENCY, NotAResult, Reading, parse_result
from .settings import INT32_MAX, INT32_MIN, Setting
from .text import printable

PORT_ENV = "COUNTER_LINK_PORT"
DC3 = b"\x13"  # control-S: save the trim offsets
COUNT_QUERY = b".1#"
COUNT_REPLY = re.compile(r"^\+(\d+)$")
ATTEMPTS = 2


class LinkError(Exception):
    """The counter did not answer, or the port cannot be used."""


class Refused(Exception):
    """A value the counter does not take (exit status 1)."""


class NoValidAnswer(LinkError):
    """Bytes came, but no reply of the expected form: a noisy line, or a
    line at another rate than the counter's."""


class NothingArrived(LinkError):
    """Not one byte came back."""


@dataclass(frozen=True)
class Statistics:
    n: int
    mean: Reading
    maximum: Reading
    minimum: Reading
    sdev: Reading
    lines: tuple


# How long a line cut by a deadline may take to end (a 40-byte line at 9600 baud).
LINE_END_WAIT = 0.1


class _Attempt:
    """What came back to one query besides its reply."""

    def __init__(self):
        self.anything = False  # any byte at all, also result lines
        self.stray = []        # lines that were neither the reply nor a result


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
        try:
            self.port.write(command)
            self.port.flush()
        except OSError as e:  # the device went away
            raise serial.SerialException(f"write failed: {e}") from None

    def read_line(self, deadline: float) -> tuple[float, str] | None:
        """The next complete line (without CR LF, each byte one character)
        and the computer's time at its end, or None when the deadline passes
        first."""
        while True:
            nl = self._partial.find(b"\n")
            if nl >= 0:
                raw, self._partial = self._partial[:nl], self._partial[nl + 1:]
                return time.time(), raw.rstrip(b"\r").decode("latin-1")
            if time.monotonic() >= deadline:
                return None
            try:
                chunk = self.port.read(max(1, self.port.in_waiting))
            except OSError as e:  # the device went away
                raise serial.SerialException(f"read failed: {e}") from None
            if chunk:
                self._partial += chunk

    def discard_input(self) -> None:
        self.port.reset_input_buffer()
        self._partial = b""

    def _asked(self, command: bytes, attempt) -> object:
        """Runs attempt(deadline, seen) up to ATTEMPTS times, each after
        discarding what came before and sending the command anew; attempt
        returns the answer or None. Tells "nothing arrived" from "bytes
        arrived but no valid answer"."""
        seen = _Attempt()
        for _ in range(ATTEMPTS):
            self.discard_input()
            self.send(command)
            answer = attempt(time.monotonic() + self.answer_timeout, seen)
            if answer is not None:
                return answer
            if self._partial:
                # A line cut by the deadline: its end comes within a line's
                # time, and only then can it be told from a result line.
                seen.anything = True
                got = self.read_line(time.monotonic() + LINE_END_WAIT)
                text = got[1] if got is not None else self._partial.decode("latin-1")
                if got is None or not _is_result(text):
                    seen.stray.append(text)
        asked = f"{command.decode('latin-1')!r}"
        within = f"within {self.answer_timeout:g} s, asked {ATTEMPTS} times"
        if not seen.anything:
            raise NothingArrived(f"no answer to {asked} {within}: nothing arrived (port {self.port.port} at "
                                 f"{self.port.baudrate} baud: is the counter connected and set to this rate?)")
        if not seen.stray:
            raise NoValidAnswer(f"no answer to {asked} {within}: result lines arrive, but no reply to the "
                                "query (lost on the way to the counter?)")
        got = ", ".join(f"'{printable(s)}'" for s in seen.stray[-3:])
        raise NoValidAnswer(f"no valid answer to {asked} {within}: bytes arrived but no reply of the form "
                            f"expected (got {got}); a noisy line, or another rate than the counter's "
                            f"({self.port.baudrate} baud here)?")

    def _answer(self, command: bytes, pattern: re.Pattern) -> re.Match:
        """Sends a query and waits for the reply that matches; result lines
        that arrive meanwhile are passed over."""
        def attempt(deadline, seen):
            while True:
                got = self.read_line(deadline)
                if got is None:
                    return None
                seen.anything = True
                m = pattern.match(got[1])
                if m:
                    return m
                if not _is_result(got[1]):
                    seen.stray.append(got[1])
        return self._asked(command, attempt)

    def ping(self) -> None:
        """The line test: the counter answers "*" once it has read every
        byte sent before."""
        self._answer(b".*", re.compile(r"^\*$"))

    # --- settings ---------------------------------------------------------------
    def get(self, setting: Setting) -> int:
        m = self._answer(b"." + setting.letter.encode(), re.compile(rf"^{re.escape(setting.letter)}(-?\d+)$"))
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
        try:
            now = self.get(setting)
        except LinkError as e:
            raise type(e)(f"{setting.name} {setting.shown(n)} was sent, but the counter's value could not be "
                          f"read back, so it may or may not have been taken: {e}") from None
        if now != n:
            raise Refused(f"{setting.name} {n} was not taken: the counter accepts {setting.range_text()} "
                          f"over the serial line; it still has {setting.shown(now)}")
        return now

    def save_offsets(self) -> None:
        self.send(b"." + DC3)
        self.ping()

    # --- the rest -----------------------------------------------------------------
    def version(self) -> str:
        """The version line: whatever comes before the line test's "*" and is
        no result."""
        def attempt(deadline, seen):
            text = None
            while True:
                got = self.read_line(deadline)
                if got is None:
                    return None
                seen.anything = True
                if got[1] == "*":
                    if text is None:
                        seen.stray.append("*")
                        return None
                    return text
                if not _is_result(got[1]):
                    text = got[1]
        return self._asked(b".V.*", attempt)

    def statistics(self) -> Statistics:
        """The five statistics lines: count, mean, maximum, minimum, standard
        deviation; the counter sends them back to back."""
        def attempt(deadline, seen):
            lines = []
            while len(lines) < 5:
                got = self.read_line(deadline)
                if got is None:
                    return None
                seen.anything = True
                if not lines:
                    if COUNT_REPLY.match(got[1]):
                        lines.append(got[1])
                    elif not _is_result(got[1]):
                        seen.stray.append(got[1])
                    continue
                lines.append(got[1])
            try:
                values = [parse_result(t, FREQUENCY) for t in lines[1:]]
            except NotAResult:
                seen.stray += lines
                return None
            return Statistics(int(lines[0][1:]), *values, tuple(lines))
        return self._asked(b".#", attempt)

    def count(self) -> int:
        """The number of results in the counter's statistics."""
        return int(self._answer(COUNT_QUERY, COUNT_REPLY).group(1))

    def ask_count(self) -> None:
        """Asks for the count without waiting: the reply comes between the
        result lines, at the point of the stream where the count was taken."""
        self.send(COUNT_QUERY)

    @staticmethod
    def count_reply(text: str) -> int | None:
        """The count in a line that replies to ask_count, else None."""
        m = COUNT_REPLY.match(text)
        return int(m.group(1)) if m else None

    def clear_statistics(self) -> int:
        """Clears and reads the count back: 0, or 1 if a result came in between."""
        before = self.count()
        for _ in range(3):
            self.send(b".0#")
            after = self.count()
            if after == 0 or after < before:
                return after
        raise LinkError(f"the statistics were not cleared: the count stays at {after}")


def connect(port: str | None, baud: int, answer_timeout: float) -> Instrument:
    if not port:
        raise LinkError(f"no port: give --port DEVICE or set {PORT_ENV}")
    return Instrument(port, baud, answer_timeout)


def _is_result(text: str) -> bool:
    try:
        parse_result(text)
        return True
    except NotAResult:
        return False
