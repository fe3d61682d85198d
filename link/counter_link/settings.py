"""The counter's settings over the serial line: names, command letters and
the ranges the counter accepts. Everything that knows them reads this table
(the commands, their checks, the help texts). The letters and ranges come
from the firmware's own table (firmware_settings.json, written by the build's
settings-table tool and compared with this copy by a test); what is said here
is only what the computer side adds: units, help texts, names of values."""

from __future__ import annotations

import difflib
import functools
import json
import textwrap
from dataclasses import dataclass, field
from pathlib import Path

from .numbers import FREQUENCY

INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1


class BadValue(ValueError):
    """A value on the command line that is no value of its setting."""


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
            text = ", ".join(str(v) for v in self.only)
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
            pass
        hint = did_you_mean(key, self.choices)
        raise BadValue(f"{self.name}: '{text}' is not a value{hint}; accepted: {self.range_text()}")

    def shown(self, n: int) -> str:
        for k, v in self.choices.items():
            if v == n:
                return k
        return str(n)


_ON_OFF = {"off": 0, "on": 1}


@functools.lru_cache(maxsize=1)
def firmware_table() -> list:
    """The firmware's rows of settings, as its settings-table tool prints them."""
    return json.loads(Path(__file__).with_name("firmware_settings.json").read_text(encoding="ascii"))


def _from_firmware(name: str, unit: str, help: str, **meaning) -> Setting:
    """A setting with the letter and serial range of its firmware row."""
    rows = [r for r in firmware_table() if r["name"] == name]
    if len(rows) != 1:
        raise LookupError(f"the firmware's table has no single row named '{name}'")
    row = rows[0]
    serial = row["serial"]
    lo, hi = serial["lo"], serial["hi"]
    only = ()
    if serial["form"] == "zero-or-range":
        only = (0,) + tuple(range(lo, hi + 1))
        lo = 0
    elif serial["form"] == "ends":
        only = (lo, hi)
    return Setting(name, row["letter"], lo, hi, unit, help, **meaning, **({"only": only} if only else {}))


SETTINGS = [
    _from_firmware("gate", "ms", "gate time: one result per gate"),
    _from_firmware("timeout", "ms", "longest time without an input edge before the measurement restarts"),
    _from_firmware("digits", "", "significant digits of a result; auto (0) chooses them from the gate",
                   choices={"auto": 0}, accepted="auto (0) or 5 to 15"),
    _from_firmware("prescaler", "", "an outside prescaler divides the input: results are multiplied by factor",
                   choices=dict(_ON_OFF)),
    _from_firmware("factor", "", "factor of the outside prescaler"),
    _from_firmware("contrast", "", "LCD contrast step"),
    _from_firmware("led", "ms", "length of the LED pulse per result"),
    # The O command is code beside the firmware's table: relative, no range.
    Setting("offset", "O", INT32_MIN, INT32_MAX, "e-12",
            "trim offset of the reference in use, in 1e-12 of the result; kept until power-off unless saved "
            "with save-offsets", relative=True),
    _from_firmware("rpm-divisor", "", "pulses per revolution for the rpm form"),
    _from_firmware("output", "", "result sent on the serial line after each gate (4 sends nothing, like 0)",
                   choices={"none": 0, "frequency": 1, "period": 2, "rpm": 3}),
    _from_firmware("width", "columns", "LCD width", accepted="16 or 20 columns"),
    _from_firmware("format", "", "number form of results: units or exponent, decimal point or comma",
                   choices={"units": 0, "exponent": 1, "units-comma": 2, "exponent-comma": 3}),
    _from_firmware("regression", "", "frequency from the least-squares line (on) or from the first and last "
                   "time stamp (off)", choices=dict(_ON_OFF)),
    _from_firmware("prescaler-switch", "", "after the automatic /4 prescaler switches: go on measuring "
                   "(continue) or restart the gate (restart)", choices={"continue": 0, "restart": 1}),
]
BY_NAME = {s.name: s for s in SETTINGS}

# The output setting's number -> the quantity of its result lines.
OUTPUT_QUANTITY = {1: FREQUENCY, 2: "period", 3: "rpm"}


def did_you_mean(word: str, known) -> str:
    """A hint naming the closest known word, or nothing."""
    close = difflib.get_close_matches(word, list(known), n=1, cutoff=0.6)
    return f" (did you mean '{close[0]}'?)" if close else ""


def lookup(name: str) -> Setting:
    s = BY_NAME.get(name.strip().lower())
    if s is None:
        raise BadValue(f"no setting '{name}'{did_you_mean(name.strip().lower(), BY_NAME)}; "
                       f"known: {', '.join(BY_NAME)}")
    return s


NAME_WIDTH = 19


def help_table(width: int = 79) -> str:
    """Every setting with its accepted values and meaning, wrapped, never cut."""
    rows = ["settings (NAME: accepted values; meaning):"]
    indent = " " * NAME_WIDTH
    for s in SETTINGS:
        first = textwrap.wrap(s.range_text(), width - NAME_WIDTH, break_on_hyphens=False)
        rows.append(f"  {s.name:<{NAME_WIDTH - 2}}{first[0]}")
        rows += [indent + line for line in first[1:]]
        rows += textwrap.wrap(s.help, width, initial_indent=indent + "  ", subsequent_indent=indent + "  ",
                              break_on_hyphens=False)
    return "\n".join(rows)
