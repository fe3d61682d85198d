"""The CSV log of results.

    # counter-link log; gate_ms=1000; output=frequency
    time,value,unit,unparsed
    1766606400.123,10000000.0001,Hz,
    1766606401.124,,,"10.00000#0001 MHz"

time is the computer's clock (seconds since 1970) when the line's end
arrived; value the result in unit (Hz, s or rpm), exactly the digits the
counter sent. A line that could not be read as a number keeps its text in
`unparsed` and has no value: it is a result that was lost, not a number.
"""

from __future__ import annotations

import csv
import io
from dataclasses import dataclass, field

HEADER = ["time", "value", "unit", "unparsed"]


@dataclass
class Log:
    times: list = field(default_factory=list)       # every row
    values: list = field(default_factory=list)      # float or None for an unparsed row
    units: list = field(default_factory=list)
    unparsed: list = field(default_factory=list)    # (time, text)
    meta: dict = field(default_factory=dict)        # from the comment line

    @property
    def parsed(self) -> list:
        return [(t, v) for t, v in zip(self.times, self.values) if v is not None]


class Writer:
    def __init__(self, stream, meta: dict):
        self.stream = stream
        stream.write("# counter-link log; " + "; ".join(f"{k}={v}" for k, v in meta.items()) + "\n")
        self.csv = csv.writer(stream, lineterminator="\n")
        self.csv.writerow(HEADER)

    def result(self, t: float, value_text: str, unit: str) -> None:
        self.csv.writerow([f"{t:.3f}", value_text, unit, ""])
        self.stream.flush()

    def unparsed(self, t: float, text: str) -> None:
        self.csv.writerow([f"{t:.3f}", "", "", text])
        self.stream.flush()


def read(path: str) -> Log:
    log = Log()
    with open(path, newline="", encoding="latin-1") as f:
        text = f.read()
    rows = []
    for line in io.StringIO(text):
        if line.startswith("#"):
            for item in line[1:].split(";"):
                if "=" in item:
                    k, v = item.split("=", 1)
                    log.meta[k.strip()] = v.strip()
        else:
            rows.append(line)
    reader = csv.reader(rows)
    header = next(reader, None)
    if header is None or [h.strip() for h in header[:3]] != HEADER[:3]:
        raise ValueError(f"{path}: not a counter-link log (the first row must be {','.join(HEADER)})")
    for n, row in enumerate(reader, start=2):
        if not row:
            continue
        try:
            t = float(row[0])
        except (ValueError, IndexError):
            raise ValueError(f"{path}: row {n}: no time") from None
        value = row[1].strip() if len(row) > 1 else ""
        log.times.append(t)
        if value:
            try:
                log.values.append(float(value))
            except ValueError:
                raise ValueError(f"{path}: row {n}: '{value}' is not a number") from None
            log.units.append(row[2].strip() if len(row) > 2 else "")
        else:
            log.values.append(None)
            log.units.append("")
            log.unparsed.append((t, row[3] if len(row) > 3 else ""))
    return log
