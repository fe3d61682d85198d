import importlib.util
import time
from pathlib import Path

import pytest
import pyvisa

REPO = Path(__file__).resolve().parents[2]
SIGNAL_HZ = 12345678.9


def _link_test_board():
    """counter-link's test board (counter-sim with UART1 on a pseudo-terminal,
    paced to the wall clock, its output drained and kept), loaded under a name
    of its own beside this conftest."""
    path = REPO / "link" / "tests" / "conftest.py"
    spec = importlib.util.spec_from_file_location("link_test_board", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.VirtualBoard


Board = _link_test_board()


def discard_input(inst):
    inst.flush(pyvisa.constants.BufferOperation.discard_read_buffer)


def synchronise(inst):
    """Waits until everything written before is done; lines before the reply are dropped."""
    inst.write("*OPC?")
    while inst.read().strip() != "1":
        pass


@pytest.fixture(scope="session")
def board():
    b = Board("--signal", str(SIGNAL_HZ), "--jitter-ps", "20")
    yield b
    assert b.stop() == 0


@pytest.fixture(scope="session")
def inst(board):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(f"ASRL{board.port}::INSTR", baud_rate=115200,
                            read_termination="\n", write_termination="\n", timeout=1000)
    # The start screen lasts 2 s; the first command that the firmware serves
    # stops the result stream, and the lines sent before it are discarded.
    deadline = time.monotonic() + 20
    while True:
        try:
            synchronise(inst)
            break
        except pyvisa.errors.VisaIOError:
            if time.monotonic() > deadline:
                pytest.fail("the virtual board never answered *OPC?")
    # The attempts before the first answer were queued too: their replies go.
    time.sleep(0.3)
    discard_input(inst)
    synchronise(inst)
    inst.write("*CLS")
    inst.timeout = 5000
    yield inst
    inst.close()
    rm.close()
