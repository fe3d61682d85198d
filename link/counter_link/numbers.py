"""The result lines of the counter as numbers.

The counter writes a result in one of these forms (each line ends with CR LF,
which the reader has removed):

    10.0000000000 MHz     units: GHz MHz kHz Hz mHz, sek ms us ns ps,
    100.000000000 ns      Grpm Mrpm krpm rpm mrpm (some end with a blank)
    10,0000000000 MHz     the same with a decimal comma
    10.0000000000E+6      exponent form: the unit is not written, so the
    100.000000000E-9      quantity (frequency, period or speed) has to be
                          known from the serial output setting
     .123456789000 MHz    "MHz only" form: printf's %f, a leading 0 blanked
    +1.23450 kHz          statistics lines carry a "+" in front

The value is kept as an exact decimal (the digits the instrument sent, scaled
to the base unit Hz, s or rpm), so a log reproduces them without rounding.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from decimal import Decimal

FREQUENCY = "frequency"
PERIOD = "period"
SPEED = "rpm"

BASE_UNIT = {FREQUENCY: "Hz", PERIOD: "s", SPEED: "rpm"}

# Unit text -> (quantity, power of ten to the base unit).
_UNITS = {
    "GHz": (FREQUENCY, 9), "MHz": (FREQUENCY, 6), "kHz": (FREQUENCY, 3), "Hz": (FREQUENCY, 0),
    "mHz": (FREQUENCY, -3),
    "sek": (PERIOD, 0), "ms": (PERIOD, -3), "us": (PERIOD, -6), "ns": (PERIOD, -9), "ps": (PERIOD, -12),
    "Grpm": (SPEED, 9), "Mrpm": (SPEED, 6), "krpm": (SPEED, 3), "rpm": (SPEED, 0), "mrpm": (SPEED, -3),
}

_LINE = re.compile(
    r"^ *\+? *(?P<int>\d*)(?:(?P<sep>[.,])(?P<frac>\d*))?"
    r"(?: (?P<unit>[A-Za-z]+) *|E(?P<exp>[+-]\d{1,2}) *)$"
)


@dataclass(frozen=True)
class Reading:
    value: Decimal  # in the base unit
    unit: str       # "Hz", "s" or "rpm"

    def __float__(self) -> float:
        return float(self.value)

    @property
    def text(self) -> str:
        """The value as a plain decimal, without exponent."""
        return format(self.value, "f")


class NotAResult(ValueError):
    pass


def parse_result(line: str, quantity: str = FREQUENCY) -> Reading:
    """The number of one result or statistics line.

    quantity says what an exponent-form line (which carries no unit) means:
    FREQUENCY, PERIOD or SPEED, as set by the instrument's serial output.
    Raises NotAResult for anything else: a reply, a damaged or partial line.
    """
    if quantity not in BASE_UNIT:
        raise ValueError(f"unknown quantity {quantity!r}")
    m = _LINE.match(line)
    if m is None:
        raise NotAResult(f"not a result: {line!r}")
    digits = m.group("int") + (m.group("frac") or "")
    if not digits:
        raise NotAResult(f"no digits: {line!r}")
    mantissa = Decimal((m.group("int") or "0") + "." + (m.group("frac") or "0"))
    if m.group("unit") is not None:
        unit = m.group("unit")
        if unit not in _UNITS:
            raise NotAResult(f"unknown unit {unit!r}: {line!r}")
        quantity, power = _UNITS[unit]
    else:
        power = int(m.group("exp"))
    value = mantissa.scaleb(power)
    return Reading(value, BASE_UNIT[quantity])


def to_frequency(value: float, unit: str) -> float:
    """A logged value as a frequency-like number: a period becomes its
    frequency; a speed (rpm) is proportional to frequency and stays as it is."""
    if unit == "s":
        return 1.0 / value
    if unit in ("Hz", "rpm"):
        return value
    raise ValueError(f"unknown unit {unit!r}")
