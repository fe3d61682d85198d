from decimal import Decimal

import pytest

from counter_link.numbers import FREQUENCY, PERIOD, SPEED, NotAResult, parse_result, to_frequency

# (line as the counter sends it without CR LF, the quantity of the serial
# output, value in the base unit, base unit)
CASES = [
    # units, decimal point
    ("10.0000000000 MHz", FREQUENCY, "10000000.0000", "Hz"),
    ("1.23450 kHz", FREQUENCY, "1234.50", "Hz"),
    ("10.000 Hz ", FREQUENCY, "10.000", "Hz"),
    ("500.00000 mHz", FREQUENCY, "0.50000000", "Hz"),
    ("0.0000000 Hz ", FREQUENCY, "0", "Hz"),
    ("1.500000000 GHz", FREQUENCY, "1500000000", "Hz"),
    # exponent form: the quantity comes from the output setting
    ("10.0000000000E+6", FREQUENCY, "10000000.0000", "Hz"),
    ("12.30000000E-3", FREQUENCY, "0.0123", "Hz"),
    ("100.000000000E-9", PERIOD, "0.0000001", "s"),
    ("12.3456789E+0", SPEED, "12.3456789", "rpm"),
    # decimal comma, with units and in exponent form
    ("10,0000000000 MHz", FREQUENCY, "10000000", "Hz"),
    ("10,0000000000E+6", FREQUENCY, "10000000", "Hz"),
    ("1,23450 kHz", FREQUENCY, "1234.5", "Hz"),
    # MHz-only form (%f, a leading zero blanked)
    (" .123456789000 MHz", FREQUENCY, "123456.789", "Hz"),
    ("1500.000000 MHz", FREQUENCY, "1500000000", "Hz"),
    ("10.0000000000 MHz", FREQUENCY, "10000000", "Hz"),
    # period
    ("100.000000000 ns ", PERIOD, "0.0000001", "s"),
    ("20.000000 ms ", PERIOD, "0.02", "s"),
    ("30.51757813 us ", PERIOD, "0.00003051757813", "s"),
    ("4.0000000 sek", PERIOD, "4", "s"),
    ("1.00000 ps ", PERIOD, "1E-12", "s"),
    # speed
    ("3.0000000 krpm", SPEED, "3000", "rpm"),
    ("1.5000000 krpm", SPEED, "1500", "rpm"),
    ("600.000000000 Mrpm", SPEED, "600000000", "rpm"),
    ("2.50 mrpm", SPEED, "0.0025", "rpm"),
    # a unit decides over the output setting
    ("100.000000000 ns ", FREQUENCY, "0.0000001", "s"),
    # statistics lines carry a "+"
    ("+10.0000000000 MHz", FREQUENCY, "10000000", "Hz"),
    ("+0.00000000000E+0", FREQUENCY, "0", "Hz"),
]


@pytest.mark.parametrize("line,quantity,value,unit", CASES)
def test_each_number_form_gives_its_value(line, quantity, value, unit):
    r = parse_result(line, quantity)
    assert r.value == Decimal(value)
    assert r.unit == unit


def test_the_digits_sent_are_kept_exactly():
    # 9999999.99999 is no binary fraction: a float would print it otherwise.
    assert parse_result("9.99999999999 MHz").text == "9999999.99999"
    assert parse_result("100.000000001E-9", PERIOD).text == "0.000000100000000001"


@pytest.mark.parametrize("line", [
    "A1000", "x1", "+12", "*", "Zorv Varnik-TQ-40 V1.2 2023-1-08", "", "   ", "MHz", ". MHz",
    "10.00000#0001 MHz", "10.0 XHz", "10.0MHz", "10.0E6", "10.0E+", "1-0.0 Hz", "10.0 MHz garbage",
])
def test_what_is_no_result_is_refused(line):
    with pytest.raises(NotAResult):
        parse_result(line)


def test_a_period_becomes_its_frequency():
    assert to_frequency(1e-7, "s") == pytest.approx(1e7, rel=1e-15)
    assert to_frequency(3000.0, "rpm") == 3000.0
    with pytest.raises(ValueError):
        to_frequency(1.0, "V")
