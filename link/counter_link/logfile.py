"""The CSV log of results.

    # counter-link log; gate_ms=1000; output=frequency
    time,value,unit,unparsed
    # count=152
    1766606400.123,10000000.0001,Hz,
    # count=153
    1766606401.124,,,10.00000#0001 MHz
    # count=154

time is the computer's clock (seconds since 1970) when the line's end
arrived; value the result in unit (Hz, s or rpm), exactly the digits the
counter sent. A line that could not be read as a number keeps its text in
`unparsed` (every byte outside printable ASCII written as \\xNN, the
backslash doubled) and has no value: it is a result that was lost, not a
number.

A line "# count=N" says that the counter had counted N results (its
statistics) at that point of the stream: between two such lines the counter
sent as many results as their counts differ, so results that never reached
the file show there, whatever the arrival times say. The file is UTF-8 (its
text is ASCII but for a port name).
"""

from __future__ import annotations

import csv
import re
from dataclasses import dataclass, field

from .text import printable

HEADER = ["time", "value", "unit", "unparsed"]
ENCODING = "utf-8"
_COUNT_LINE = re.compile(r"^# count=(\d+)\s*$")


@dataclass
class Log:
    times: list = field(default_factory=list)       # every row
    values: list = field(default_factory=list)      # float or None for an unparsed row
    units: list = field(default_factory=list)
    unparsed: list = field(default_factory=list)    # (time, text)
    meta: dict = field(default_factory=dict)        # from the comment line
    counts: list = field(default_factory=list)      # (rows before it, the counter's count)

    @property
    def parsed(self) -> list:
        return [(t, v) for t, v in zip(self.times, self.values) if v is not None]

    @property
    def rows(self) -> int:
        return len(self.times)


@dataclass(frozen=True)
class Missing:
    """Results the counter counted that are not in the file: `n` of them
    somewhere between row `after` and row `before` (rows count from 1; 0 is
    the start)."""
    after: int
    before: int
    n: int


@dataclass(frozen=True)
class Restart:
    """The count went back (cleared, or the measurement restarted), or
    counted fewer results than the file has: the rows from `after` to `before`
    cannot be checked."""
    after: int
    before: int
    counts: tuple


@dataclass
class Completeness:
    checked: bool                                   # the log has the counter's counts
    counted: int = 0                                # results the counter sent over the checked rows
    missing: list = field(default_factory=list)     # Missing
    restarts: list = field(default_factory=list)    # Restart
    unchecked: int = 0                              # rows after the last count
    rows: int = 0

    @property
    def lost(self) -> int:
        return sum(m.n for m in self.missing)

    def describe(self) -> str:
        """Where results are missing, in words."""
        parts = []
        for m in self.missing:
            parts.append(f"{m.n} result(s) missing {self._between(m.after, m.before)}")
        for r in self.restarts:
            parts.append(f"the count went from {r.counts[0]} to {r.counts[1]} {self._between(r.after, r.before)} "
                         "(statistics cleared or the measurement restarted: not checked there)")
        return "; ".join(parts)

    def _between(self, after: int, before: int) -> str:
        if after == 0:
            return f"before row {before}" if before <= self.rows else "before the first row"
        if before > self.rows:
            return f"after row {after}"
        return f"between rows {after} and {before}"


def completeness(log: Log) -> Completeness:
    """Compares the rows with the counter's counts (see the module's text).
    An unparsed row is taken for a damaged result where the count leaves room
    for one, else for a line that was no result."""
    if not log.counts:
        return Completeness(checked=False, unchecked=log.rows, rows=log.rows)
    parsed_before = [0]
    for v in log.values:
        parsed_before.append(parsed_before[-1] + (v is not None))
    out = Completeness(checked=True, unchecked=log.rows - log.counts[-1][0], rows=log.rows)
    for (row_a, count_a), (row_b, count_b) in zip(log.counts, log.counts[1:]):
        parsed = parsed_before[row_b] - parsed_before[row_a]
        unparsed = (row_b - row_a) - parsed
        sent = count_b - count_a
        if sent < parsed:
            out.restarts.append(Restart(row_a, row_b + 1, (count_a, count_b)))
            continue
        out.counted += sent
        lost = sent - parsed - unparsed
        if lost > 0:
            out.missing.append(Missing(row_a, row_b + 1, lost))
    return out


class Writer:
    def __init__(self, stream, meta: dict):
        self.stream = stream
        self.log = Log(meta=dict(meta))
        stream.write("# counter-link log; " + "; ".join(f"{k}={printable(str(v))}" for k, v in meta.items()) + "\n")
        self.csv = csv.writer(stream, lineterminator="\n")
        self.csv.writerow(HEADER)
        self.stream.flush()

    def result(self, t: float, value_text: str, unit: str) -> None:
        self.csv.writerow([f"{t:.3f}", value_text, unit, ""])
        self.stream.flush()
        self.log.times.append(t)
        self.log.values.append(float(value_text))
        self.log.units.append(unit)

    def unparsed(self, t: float, text: str) -> None:
        shown = printable(text)
        self.csv.writerow([f"{t:.3f}", "", "", shown])
        self.stream.flush()
        self.log.times.append(t)
        self.log.values.append(None)
        self.log.units.append("")
        self.log.unparsed.append((t, shown))

    def count(self, n: int) -> None:
        """The counter's count at this point of the stream."""
        self.stream.write(f"# count={n}\n")
        self.stream.flush()
        self.log.counts.append((self.log.rows, n))


def read(path: str) -> Log:
    log = Log()
    try:
        with open(path, newline="", encoding=ENCODING) as f:
            lines = f.read().split("\n")
    except UnicodeDecodeError as e:
        raise ValueError(f"{path}: not a counter-link log (not {ENCODING} text: {e})") from None
    header = None
    for n, line in enumerate(lines, start=1):
        line = line.rstrip("\r")
        if line.startswith("#"):
            m = _COUNT_LINE.match(line)
            if m:
                log.counts.append((log.rows, int(m.group(1))))
                continue
            for item in line[1:].split(";"):
                if "=" in item:
                    k, v = item.split("=", 1)
                    log.meta[k.strip()] = v.strip()
            continue
        if not line.strip():
            continue
        row = next(csv.reader([line]))
        if header is None:
            header = row
            if [h.strip() for h in header[:3]] != HEADER[:3]:
                break
            continue
        try:
            t = float(row[0])
        except (ValueError, IndexError):
            raise ValueError(f"{path}: line {n}: no time") from None
        value = row[1].strip() if len(row) > 1 else ""
        log.times.append(t)
        if value:
            try:
                log.values.append(float(value))
            except ValueError:
                raise ValueError(f"{path}: line {n}: '{value}' is not a number") from None
            log.units.append(row[2].strip() if len(row) > 2 else "")
        else:
            log.values.append(None)
            log.units.append("")
            log.unparsed.append((t, row[3] if len(row) > 3 else ""))
    if header is None or [h.strip() for h in header[:3]] != HEADER[:3]:
        raise ValueError(f"{path}: not a counter-link log (the first row must be {','.join(HEADER)})")
    return log
