"""The instrument as a PyVISA user meets it: an ASRL resource on the
virtual board's pseudo-terminal, SCPI commands, and the dot commands beside them."""
import re

import pyvisa

from conftest import SIGNAL_HZ, discard_input, synchronise


def test_identification(inst):
    maker, model, serial, firmware = inst.query("*IDN?").split(",")
    assert (maker, model, serial) == ("Zorv Varnik", "TQ-40", "0")
    assert firmware.startswith("V1.2")


def test_gate_time_set_by_scpi_read_back_by_scpi_and_dot_command(inst):
    inst.write("SENSe:FREQuency:GATE:TIME 0.1")
    assert float(inst.query("SENS:FREQ:GATE:TIME?")) == 0.1
    # The dot command on the same line: its reply ends with CR LF.
    assert inst.query(".A").strip() == "A100"
    assert inst.query("SYST:ERR?") == '0,"No error"'


def test_five_reads_are_the_input_frequency(inst):
    inst.write("SENS:FREQ:GATE:TIME 0.1;:CALC:AVER:CLE")
    values = [float(inst.query("READ?")) for _ in range(5)]
    for f in values:
        assert abs(f / SIGNAL_HZ - 1) < 1e-9, values
    mean, sdev, low, high = (float(x) for x in inst.query("CALC:AVER:ALL?").split(","))
    assert abs(mean / SIGNAL_HZ - 1) < 1e-9
    assert low <= mean <= high and 0 <= sdev < 1e-9 * SIGNAL_HZ
    assert int(inst.query("CALC:AVER:COUN?")) >= 5


def test_misspelt_command_is_an_undefined_header(inst):
    inst.write("*CLS")
    inst.write("SENS:FREQ:GATE:TYME 0.1")
    assert inst.query("SYST:ERR?") == '-113,"Undefined header"'
    assert inst.query("SYST:ERR?") == '0,"No error"'


def test_refused_value_is_out_of_range_and_changes_nothing(inst):
    inst.write("SENS:FREQ:GATE:TIME 0.1")
    inst.write("SENS:FREQ:GATE:TIME 31")
    assert inst.query("SYST:ERR?") == '-222,"Data out of range"'
    assert float(inst.query("SENS:FREQ:GATE:TIME?")) == 0.1


def test_local_resumes_the_result_stream(inst):
    inst.write("SENS:FREQ:GATE:TIME 0.1")
    inst.query("*OPC?")
    discard_input(inst)
    inst.write("SYST:LOC")
    lines = [inst.read().strip() for _ in range(3)]
    for line in lines:
        m = re.fullmatch(r"([\d.]+) MHz", line)
        assert m, lines
        assert abs(float(m.group(1)) * 1e6 / SIGNAL_HZ - 1) < 1e-9
    # Remote again with the next command: the replies are not mixed with results.
    synchronise(inst)
    assert inst.query("*IDN?").startswith("Zorv Varnik,")
