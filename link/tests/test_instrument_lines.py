"""The query logic of Instrument against a scripted port: what a reply that
never comes is blamed on, when a result line is cut by the answer's deadline."""

import time

import pytest

from counter_link.instrument import Instrument, NoValidAnswer


class ScriptedPort:
    """Hands out the chunks one read at a time, each once its instant (seconds
    after the first read) has come; nothing else ever arrives."""

    port = "scripted"
    baudrate = 115200

    def __init__(self, chunks):
        self.chunks = list(chunks)
        self.start = None

    @property
    def in_waiting(self):
        return 0

    def read(self, n):
        if self.start is None:
            self.start = time.monotonic()
        if self.chunks and time.monotonic() - self.start >= self.chunks[0][0]:
            return self.chunks.pop(0)[1]
        time.sleep(0.005)
        return b""

    def write(self, data):
        self.start = None  # each query's script starts when it is asked

    def flush(self):
        pass

    def reset_input_buffer(self):
        pass


def instrument(chunks):
    inst = Instrument.__new__(Instrument)
    inst.port = ScriptedPort(chunks)
    inst.answer_timeout = 0.2
    inst._partial = b""
    return inst


@pytest.mark.parametrize("tail,blamed", [
    # The line's end comes just after the deadline: a result line, no stray bytes.
    (b"0.0000000000 MHz\r\n", "result lines arrive, but no reply"),
    # What follows is no result: the bytes are stray.
    (b"#garble\r\n", "bytes arrived but no reply of the form expected"),
])
def test_a_line_cut_by_the_deadline_is_judged_whole(tail, blamed):
    inst = instrument([(0.0, b"10.0000000000 MHz\r\n1"), (0.23, tail)] * 2)
    with pytest.raises(NoValidAnswer) as e:
        inst.get(type("S", (), {"letter": "A"})())
    assert blamed in str(e.value)
