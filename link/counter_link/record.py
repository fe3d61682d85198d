"""counter-link log: the counter's result lines as a CSV file, with the
counter's own count of results between the rows (see logfile)."""

from __future__ import annotations

import signal
import sys
import time

import serial

from . import logfile
from .exits import EXIT_LINK
from .instrument import Instrument, LinkError, Refused, connect
from .numbers import NotAResult, parse_result
from .settings import BY_NAME, OUTPUT_QUANTITY
from .text import printable

COUNT_INTERVAL = 0.2  # s: the log asks for the counter's count at most this often


class _Stop(BaseException):
    """SIGTERM or SIGHUP: end the log as Ctrl-C does."""


def _stop(signum, frame):
    raise _Stop()


class _Logging:
    """One run of `log`: the rows, the counter's counts between them, and
    what the terminal is told."""

    def __init__(self, args, inst: Instrument, writer: logfile.Writer, quantity: str, gate_ms: int):
        self.args, self.inst, self.writer, self.quantity = args, inst, writer, quantity
        self.gate_s = gate_ms / 1000.0
        self.idle = args.idle if args.idle is not None else max(5.0, 3 * self.gate_s + 2.0)
        self.progress = sys.stderr.isatty() and (args.out is not None or not sys.stdout.isatty())
        self.start = time.monotonic()
        self.n = self.bad = 0
        self.last = ""
        self.asked = self.answered = 0   # count queries sent and answered
        self.last_ask = float("-inf")
        self.rows_since_count = self.parsed_since_count = 0
        self.missing = 0  # results the counts say never came
        self.shown_at = float("-inf")

    # The counter's count is asked after results (at most every COUNT_INTERVAL);
    # its reply is written where it comes in the stream.
    def _want_count(self, now: float) -> bool:
        if self.rows_since_count == 0 or now - self.last_ask < COUNT_INTERVAL:
            return False
        return self.answered == self.asked or now - self.last_ask > self.inst.answer_timeout

    def _ask(self, now: float) -> None:
        self.inst.ask_count()
        self.asked += 1
        self.last_ask = now

    def _take(self, t: float, text: str, after: int = 0) -> bool:
        """One line from the counter; True when it was a row. `after` results
        came after the last row and are not in the file."""
        count = self.inst.count_reply(text)
        if count is not None and self.answered < self.asked:
            self.answered += 1
            sent = count - after - self.writer.log.counts[-1][1]
            if sent >= self.parsed_since_count:
                self.missing += max(0, sent - self.rows_since_count)
            self.writer.count(count - after)
            self.rows_since_count = self.parsed_since_count = 0
            return False
        self.n += 1
        self.rows_since_count += 1
        try:
            r = parse_result(text, self.quantity)
            self.writer.result(t, r.text, r.unit)
            self.parsed_since_count += 1
            self.last = text.strip()
        except NotAResult:
            self.bad += 1
            self.writer.unparsed(t, text)
            self.last = f"unparsed: {printable(text)}"
        return True

    def _done(self, now: float) -> bool:
        a = self.args
        return (a.count is not None and self.n >= a.count) or (a.seconds is not None and now - self.start >= a.seconds)

    def run(self) -> None:
        a = self.args
        until = (f"{a.count} results" if a.count is not None else
                 f"{a.seconds:g} s" if a.seconds is not None else "Ctrl-C")
        print(f"counter-link: waiting for the first result (gate {self.gate_s:g} s: it comes within about "
              f"{max(self.gate_s, 0.1):g} s; no line for {self.idle:g} s ends the log); logging until {until}",
              file=sys.stderr, flush=True)
        idle_deadline = self.start + self.idle
        while True:
            now = time.monotonic()
            if self._done(now):
                self.show(final=True)
                break
            if self._want_count(now):
                self._ask(now)
            wake = min(now + 1.0, idle_deadline)  # the progress line moves once a second
            if a.seconds is not None:
                wake = min(wake, self.start + a.seconds)
            if self.rows_since_count:
                wake = min(wake, max(now, self.last_ask + COUNT_INTERVAL))
            got = self.inst.read_line(wake)
            if got is not None and self._take(*got):
                idle_deadline = time.monotonic() + self.idle
            elif got is None and time.monotonic() >= idle_deadline and not self._done(time.monotonic()):
                raise LinkError(f"no result line for {self.idle:g} s (gate {self.gate_s * 1000:g} ms)")
            self.show()

    def finish(self) -> None:
        """The count at the end, so that the last rows are checked too.
        Results that come meanwhile are not written (the log is over)."""
        if self.rows_since_count == 0 and self.answered == self.asked:
            return
        self._ask(time.monotonic())
        deadline = time.monotonic() + self.inst.answer_timeout
        after = 0
        while self.answered < self.asked:
            got = self.inst.read_line(deadline)
            if got is None:
                return
            count = self.inst.count_reply(got[1])
            if count is not None:
                self._take(*got, after=after)
            else:
                try:
                    parse_result(got[1], self.quantity)
                    after += 1
                except NotAResult:
                    pass

    def show(self, final: bool = False) -> None:
        now = time.monotonic()
        if not self.progress or (now - self.shown_at < 0.2 and not final):
            return
        self.shown_at = now
        a = self.args
        elapsed = now - self.start
        if self.n == 0:
            text = f"waiting for the first result: {elapsed:.0f} s of about {max(self.gate_s, 0.1):g} s"
        else:
            text = f"{self.n}/{a.count} results" if a.count is not None else f"{self.n} results"
            text += f", {self.bad} unparsed"
            if self.missing:
                text += f", {self.missing} missing"
            text += f", {elapsed:.0f}/{a.seconds:g} s" if a.seconds is not None else f", {elapsed:.0f} s"
            text += f"; last {self.last}"
        sys.stderr.write(f"\r{text}\x1b[K")
        sys.stderr.flush()


def _rows_report(args, writer: logfile.Writer) -> str:
    """How many rows the file has (read back from it) and what the counter's
    counts say about them."""
    log = writer.log
    where = "standard output"
    if args.out:
        where = f"the file {args.out}"
        try:
            log = logfile.read(args.out)
        except (OSError, ValueError) as e:
            return f"{where} is kept, but cannot be read back: {e}"
    c = logfile.completeness(log)
    text = f"{where} is kept: {log.rows} rows" if args.out else f"{log.rows} rows went to standard output"
    if not c.checked:
        return text
    if c.missing or c.restarts:
        text += f"; by the counter's count, {c.describe()}"
    else:
        text += f"; the counter's count ({c.counted} results) confirms that none is missing"
    if c.unchecked:
        text += f" (rows after row {log.rows - c.unchecked} not checked)"
    return text


def cmd_log(args) -> int:
    out = writer = None
    session = None
    status = 0
    start = time.monotonic()
    previous = {s: signal.signal(s, _stop) for s in (signal.SIGTERM, signal.SIGHUP)}
    try:
        with connect(args.port, args.baud, args.answer_timeout) as inst:
            output = inst.get(BY_NAME["output"])
            if output not in OUTPUT_QUANTITY:
                raise Refused("the counter sends no results (output none): "
                              "set output frequency (or period, rpm) first")
            gate_ms = inst.get(BY_NAME["gate"])
            fmt = inst.get(BY_NAME["format"])
            quantity = OUTPUT_QUANTITY[output]
            first_count = inst.count()
            # The file is made once the counter has answered, not for a port that fails.
            out = open(args.out, "w", newline="", encoding=logfile.ENCODING) if args.out else sys.stdout
            writer = logfile.Writer(out, {"gate_ms": gate_ms, "output": quantity, "format": fmt,
                                          "port": args.port})
            writer.count(first_count)
            session = _Logging(args, inst, writer, quantity, gate_ms)
            try:
                session.run()
            except (KeyboardInterrupt, _Stop):
                pass
            try:
                session.finish()
            except (KeyboardInterrupt, _Stop):
                pass
    except (LinkError, serial.SerialException) as e:
        if writer is None:
            raise
        if session and session.progress:
            sys.stderr.write("\n")
        message = str(e) if isinstance(e, LinkError) else f"the serial port failed: {e}"
        print(f"counter-link: {message}", file=sys.stderr)
        status = EXIT_LINK
    except (KeyboardInterrupt, _Stop):
        if writer is None:
            return 130
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)
        if args.out and out is not None:
            out.close()
    if session and session.progress and status == 0:
        sys.stderr.write("\n")
    n, bad = (session.n, session.bad) if session else (0, 0)
    where = f" to {args.out}" if args.out else ""
    print(f"logged {n} results ({bad} unparsed, kept as text) in {time.monotonic() - start:.1f} s{where}",
          file=sys.stderr)
    print(_rows_report(args, writer), file=sys.stderr)
    return status
