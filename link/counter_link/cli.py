"""counter-link: the command line."""

from __future__ import annotations

import argparse
import csv
import os
import signal
import statistics as pystats
import sys
import time

import serial

from . import logfile
from .instrument import Instrument, LinkError, Refused
from .meaning import STATISTICS_NOTE
from .numbers import NotAResult, parse_result, to_frequency
from .settings import BY_NAME, OUTPUT_QUANTITY, SETTINGS, BadValue, did_you_mean, help_table, lookup
from .text import printable

PORT_ENV = "COUNTER_LINK_PORT"
BAUD_ENV = "COUNTER_LINK_BAUD"

EXIT_REFUSED = 1  # the counter did not take a value; a file that cannot be used
EXIT_USAGE = 2    # a bad command line
EXIT_LINK = 3     # no answer, the port cannot be opened

COUNT_INTERVAL = 0.2  # s: the log asks for the counter's count at most this often


class UsageError(Exception):
    """A bad command line (exit status 2)."""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # argparse names the choices of a misspelt command; add the closest.
        if "invalid choice: '" in message and self._subparsers is not None:
            word = message.split("invalid choice: '", 1)[1].split("'", 1)[0]
            choices = [a for g in self._subparsers._group_actions for a in (g.choices or {})]
            message += did_you_mean(word, choices)
        super().error(message)


def _add_port_options(p: argparse.ArgumentParser, defaults: bool) -> None:
    """--port, --baud and --answer-timeout, before the command or after it.
    The copies after the command carry no defaults, so that they do not
    overwrite a value given before it."""
    def default(value):
        return value if defaults else argparse.SUPPRESS

    p.add_argument("--port", default=default(os.environ.get(PORT_ENV)),
                   help=f"serial device of the counter (default: ${PORT_ENV})")
    p.add_argument("--baud", type=int, default=default(int(os.environ.get(BAUD_ENV, "115200"))),
                   help=f"line rate, as set on the counter (default: ${BAUD_ENV} or 115200)")
    p.add_argument("--answer-timeout", type=float, default=default(2.0), metavar="S",
                   help="how long to wait for a reply; a query is asked twice (default 2 s)")


def _port_options() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(add_help=False)
    _add_port_options(p, defaults=False)
    return p


def _open(args) -> Instrument:
    if not args.port:
        raise LinkError(f"no port: give --port DEVICE or set {PORT_ENV}")
    return Instrument(args.port, args.baud, args.answer_timeout)


def _setting(name: str):
    try:
        return lookup(name)
    except BadValue as e:
        raise UsageError(str(e)) from None


def cmd_get(args) -> int:
    s = _setting(args.name) if args.name is not None else None
    with _open(args) as inst:
        if s is None:
            for s in SETTINGS:
                n = inst.get(s)
                print(f"{s.name:<17}{s.shown(n):<16}{s.unit}")
            return 0
        print(s.shown(inst.get(s)))
    return 0


def cmd_set(args) -> int:
    # Every name and value is checked before the first is sent.
    changes = []
    for i in range(0, len(args.pairs), 2):
        s = _setting(args.pairs[i])
        if i + 1 == len(args.pairs):
            raise UsageError(f"set takes NAME VALUE pairs; '{args.pairs[i]}' has no value "
                             f"(accepted: {s.range_text()})")
        try:
            changes.append((s, s.number(args.pairs[i + 1])))
        except BadValue as e:
            raise UsageError(str(e)) from None
    with _open(args) as inst:
        for s, n in changes:
            now = inst.set(s, n)
            print(f"{s.name} {s.shown(now)}{(' ' + s.unit) if s.unit else ''}", flush=True)
    return 0


def cmd_save_offsets(args) -> int:
    with _open(args) as inst:
        inst.save_offsets()
        offset = inst.get(BY_NAME["offset"])
    print(f"save sent; the counter answered after it (offset in use now {offset} e-12). "
          "The counter does not confirm the EEPROM write itself.")
    return 0


def cmd_version(args) -> int:
    with _open(args) as inst:
        print(inst.version())
    return 0


def cmd_stats(args) -> int:
    with _open(args) as inst:
        st = inst.statistics()
    print(f"n     {st.n}")
    for label, r, line in (("mean", st.mean, st.lines[1]), ("max", st.maximum, st.lines[2]),
                           ("min", st.minimum, st.lines[3])):
        print(f"{label:<6}{r.text} {r.unit:<4}  ({line.strip()})")
    if st.sdev.value == 0 and st.maximum.value != st.minimum.value:
        # The counter writes every value below 1 mHz as zero, also in exponent
        # form: a spread that small is not zero, only too small for its text.
        print(f"sdev  < 0.001 Hz  ({st.lines[4].strip()}: the counter writes values below 1 mHz as 0; "
              f"max - min = {format(st.maximum.value - st.minimum.value, 'f')} Hz)")
    else:
        print(f"sdev  {st.sdev.text} {st.sdev.unit:<4}  ({st.lines[4].strip()})")
    return 0


def cmd_clear_stats(args) -> int:
    with _open(args) as inst:
        n = inst.clear_statistics()
    print(f"statistics cleared (count now {n})")
    return 0


# --- log -------------------------------------------------------------------------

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

    def show(self) -> None:
        if not self.progress:
            return
        a = self.args
        elapsed = time.monotonic() - self.start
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
    text = f"{where} {'is kept' if args.out else 'has'}: {log.rows} rows"
    if not c.checked:
        return text
    if c.missing or c.restarts:
        text += f"; by the counter's count {c.lost} result(s) missing: {c.describe()}"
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
        with _open(args) as inst:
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


# --- adev, plot --------------------------------------------------------------------

def _gaps(args, log, tau0: float) -> tuple[int, str]:
    """The number of results lost from the series and what is wrong, from the
    counter's counts where the log has them, else from the arrival times."""
    problems = []
    if log.unparsed:
        rows = [i + 1 for i, v in enumerate(log.values) if v is None]
        shown = ", ".join(str(r) for r in rows[:10]) + (", ..." if len(rows) > 10 else "")
        problems.append(f"{len(log.unparsed)} unparsed line(s) (row {shown})")
    c = logfile.completeness(log)
    if c.checked:
        lost = c.lost + len(c.restarts)
        if c.missing or c.restarts:
            problems.append(f"{c.lost} result(s) missing by the counter's count: {c.describe()}")
    else:
        lost = sum(1 for a, b in zip(log.times, log.times[1:]) if b - a > 1.5 * tau0)
        if lost:
            problems.append(f"{lost} gap(s) longer than 1.5 tau0 ({tau0:g} s) in the arrival times (this log has "
                            "no result counts of the counter to check them by)")
    return lost + len(log.unparsed), "; ".join(problems)


def _frequency_series(args, log):
    units = {u for u, v in zip(log.units, log.values) if v is not None}
    if not units:
        raise Refused(f"{args.file}: no values")
    if len(units) > 1:
        raise Refused(f"{args.file}: mixed units {sorted(units)}")
    unit = units.pop()
    values = [to_frequency(v, unit) for _, v in log.parsed]
    if args.tau0 is not None:
        tau0 = args.tau0
    elif float(log.meta.get("gate_ms", "0") or 0) > 0:
        tau0 = float(log.meta["gate_ms"]) / 1000.0
    elif len(log.times) > 1:
        tau0 = pystats.median(b - a for a, b in zip(log.times, log.times[1:]))
    else:
        raise Refused(f"{args.file}: give --tau0")
    lost, problems = _gaps(args, log, tau0)
    if lost and not args.allow_gaps:
        raise Refused(f"{args.file}: {problems}: the deviations need gap-free results (--allow-gaps takes "
                      "the parsed values as if they were)")
    return unit, values, tau0, lost


def _factors(spec: str, tau0: float, results: int) -> list[int]:
    """The averaging factors m of --taus."""
    from . import stability

    largest = stability.largest_factor(results)
    if spec in stability.SPACINGS:
        return stability.SPACINGS[spec](largest)
    factors = []
    for item in spec.split(","):
        try:
            tau = float(item)
        except ValueError:
            raise UsageError(f"--taus: '{item}' is no number of seconds (octave, decade, all or a list "
                             "such as 1,10,100)") from None
        m = round(tau / tau0)
        if m < 1 or abs(m * tau0 - tau) > 1e-6 * max(tau, tau0):
            raise UsageError(f"--taus: {item} s is not a multiple of tau0 ({tau0:g} s)")
        factors.append(m)
    return sorted(set(factors))


def cmd_adev(args) -> int:
    from . import stability  # numpy: only here, so the port commands start fast

    log = logfile.read(args.file)
    unit, values, tau0, lost = _frequency_series(args, log)
    if len(values) < 3:
        raise Refused(f"{args.file}: {len(values)} values; the deviations need at least 3")
    factors = _factors(args.taus, tau0, len(values))
    y = stability.fractional(values, args.nominal)
    f0 = args.nominal if args.nominal is not None else sum(values) / len(values)
    adev = stability.allan(y, tau0, factors)
    mdev = {p.m: p for p in stability.modified_allan(y, tau0, factors)}
    if not adev:
        raise Refused(f"{args.file}: no tau of --taus {args.taus} fits {len(values)} results "
                      f"(the longest is {stability.largest_factor(len(values)) * tau0:g} s)")
    quantity = {"Hz": "frequency", "s": "frequency from the period", "rpm": "speed"}[unit]
    print(f"# {args.file}: {len(values)} results, tau0 {tau0:g} s, {quantity}, reference value "
          f"{f0:.12g} {'Hz' if unit != 'rpm' else 'rpm'}" + (f", {lost} gap(s) ignored" if lost else ""))
    print(f"# fractional frequency: mean {float(y.mean()):.3e}, sdev {float(y.std(ddof=1)):.3e}")
    left_out = [m for m in factors if 2 * m > len(values)]
    if left_out:
        print(f"# left out, too long for this log: tau {', '.join(f'{m * tau0:g}' for m in left_out)} s")
    print(f"{'tau/s':>10} {'ADEV':>11} {'+-':>10} {'terms':>7}   {'MDEV':>11} {'+-':>10} {'terms':>7}")
    for a in adev:
        row = f"{a.tau:>10.4g} {a.deviation:>11.4e} {a.error:>10.2e} {a.terms:>7d}"
        md = mdev.get(a.m)
        if md is not None:
            row += f"   {md.deviation:>11.4e} {md.error:>10.2e} {md.terms:>7d}"
        print(row)
    if args.csv:
        with open(args.csv, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["tau_s", "m", "adev", "adev_error", "adev_terms", "adev_edf",
                        "mdev", "mdev_error", "mdev_terms", "mdev_edf"])
            for a in adev:
                md = mdev.get(a.m)
                w.writerow([repr(a.tau), a.m, repr(a.deviation), repr(float(a.error)), a.terms, repr(a.edf)]
                           + ([repr(md.deviation), repr(float(md.error)), md.terms, repr(md.edf)] if md else
                              ["", "", "", ""]))
        print(f"# csv: {args.csv}")
    if args.plot:
        from . import plots
        plots.deviations(args.plot, adev, list(mdev.values()),
                         f"{os.path.basename(args.file)}: {len(values)} results, tau0 = {tau0:g} s")
        few = sum(1 for p in [*adev, *mdev.values()] if p.terms < plots.MIN_PLOT_TERMS)
        print(f"# plot: {args.plot}" + (f" (without the {few} point(s) of fewer than {plots.MIN_PLOT_TERMS} "
                                        "terms)" if few else ""))
    return 0


def _default_plot_name(path: str) -> str:
    root, ext = os.path.splitext(path)
    return root + ".png" if ext.lower() != ".png" else path + ".png"


def cmd_plot(args) -> int:
    log = logfile.read(args.file)
    parsed = log.parsed
    if not parsed:
        raise Refused(f"{args.file}: no values")
    units = {u for u, v in zip(log.units, log.values) if v is not None}
    if len(units) > 1:
        raise Refused(f"{args.file}: mixed units {sorted(units)}")
    png = args.plot or _default_plot_name(args.file)
    from . import plots
    plots.trend_and_histogram(png, [t for t, _ in parsed], [v for _, v in parsed], units.pop(),
                              [t for t, _ in log.unparsed],
                              f"{os.path.basename(args.file)}: {len(parsed)} results")
    print(f"plot: {png}")
    return 0


def build_parser() -> argparse.ArgumentParser:
    port = _port_options()
    p = _Parser(
        prog="counter-link",
        description="Talks to the frequency counter over its serial line: settings by name, "
                    "statistics, logging of results, Allan deviations and plots.",
        epilog=f"The port can also come from ${PORT_ENV}. Exit status: 0 done, 1 refused (a value the "
               f"counter did not take, a log that cannot be used), 2 bad command line, 3 no answer or "
               f"no port.\n\n{help_table()}",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    _add_port_options(p, defaults=True)
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=argparse.ArgumentParser)

    g = sub.add_parser("get", parents=[port], help="read a setting (all without NAME)",
                       description="Reads a setting from the counter; without NAME, all of them.",
                       epilog=help_table(), formatter_class=argparse.RawDescriptionHelpFormatter)
    g.add_argument("name", nargs="?", metavar="NAME")
    g.set_defaults(run=cmd_get)

    s = sub.add_parser("set", parents=[port], help="change settings and read them back",
                       usage="counter-link set [options] NAME VALUE [NAME VALUE ...]",
                       description="Changes a setting and reads it back; several NAME VALUE pairs are set in "
                                   "order. The counter ignores values it does not take without a word; set "
                                   "then stops with the accepted range and exit status 1 (the settings before "
                                   "it stay set). Accepted values are saved by the counter at once (the "
                                   "offset only with save-offsets).",
                       epilog=help_table(), formatter_class=argparse.RawDescriptionHelpFormatter)
    s.add_argument("pairs", nargs="+", metavar="NAME VALUE")
    s.set_defaults(run=cmd_set)

    so = sub.add_parser("save-offsets", parents=[port], help="store both trim offsets in the counter's EEPROM",
                        description="Stores the trim offsets of both references in the counter's EEPROM "
                                    "(set offset changes the one in use only until power-off).")
    so.set_defaults(run=cmd_save_offsets)

    v = sub.add_parser("version", parents=[port], help="the counter's version text")
    v.set_defaults(run=cmd_version)
    st = sub.add_parser("stats", parents=[port], help="the counter's statistics: n, mean, max, min, sdev",
                        description="The statistics the counter keeps over its results since the last clear: "
                                    "count, mean, maximum, minimum and standard deviation, as numbers with "
                                    "units (and the counter's own text).")
    st.set_defaults(run=cmd_stats)
    cs = sub.add_parser("clear-stats", parents=[port], help="clear the counter's statistics")
    cs.set_defaults(run=cmd_clear_stats)

    lg = sub.add_parser("log", parents=[port], help="log results as CSV (time,value,unit)",
                        description="Reads the counter's result lines, whatever the number form, and writes "
                                    "CSV: time (the computer's clock, s since 1970), value, unit (Hz, s or "
                                    "rpm). A line that cannot be read as a number is counted and kept as text "
                                    "in the column 'unparsed', never dropped. Between the rows, lines "
                                    "'# count=N' record the counter's own count of results, by which adev "
                                    "finds results that never arrived. Without --count or --seconds it "
                                    "logs until Ctrl-C (or SIGTERM); the file is kept and its rows are "
                                    "counted whatever ends the log. A progress line goes to the terminal.")
    lg.add_argument("--count", type=int, metavar="N", help="stop after N result lines")
    lg.add_argument("--seconds", type=float, metavar="S", help="stop after S seconds")
    lg.add_argument("--out", metavar="FILE", help="write the CSV to FILE (default: standard output)")
    lg.add_argument("--idle", type=float, metavar="S",
                    help="fail when no line comes for S seconds (default: 3 gates + 2 s, at least 5 s)")
    lg.set_defaults(run=cmd_log)

    ad = sub.add_parser("adev", help="Allan and modified Allan deviation of a log",
                        description="Fractional frequency, overlapping Allan deviation and modified Allan "
                                    "deviation at tau = tau0, 2 tau0, 4 tau0, ... of a log of gap-free results, "
                                    "with the number of terms and a 1-sigma error bar each. Results missing "
                                    "from the log are found by the counter's counts that log records.",
                        epilog=STATISTICS_NOTE, formatter_class=argparse.RawDescriptionHelpFormatter)
    ad.add_argument("file", metavar="FILE")
    ad.add_argument("--tau0", type=float, metavar="S", help="gate time (default: from the log's header)")
    ad.add_argument("--nominal", type=float, metavar="F",
                    help="nominal value for the fractional frequency (default: the mean)")
    ad.add_argument("--allow-gaps", action="store_true",
                    help="take a log with unparsed lines or missing results as if it had none")
    ad.add_argument("--taus", default="octave", metavar="SPACING",
                    help="octave (m = 1, 2, 4, ...; the default), decade (m = 1, 2, 5, 10, 20, ...), all "
                         "(every m), or a list of tau in seconds, multiples of tau0: 1,10,100")
    ad.add_argument("--csv", metavar="FILE", help="also write the table at full precision as CSV into FILE")
    ad.add_argument("--plot", metavar="PNG", help="also draw the log-log plot into PNG")
    ad.set_defaults(run=cmd_adev)

    pl = sub.add_parser("plot", help="trend and histogram of a log",
                        description="Draws the results of a log over time (minus their mean; unparsed lines "
                                    "as red marks) and their histogram.")
    pl.add_argument("file", metavar="FILE")
    pl.add_argument("--plot", "--out", dest="plot", metavar="PNG",
                    help="the picture file (default: FILE with .png for .csv)")
    pl.set_defaults(run=cmd_plot)
    return p


def main(argv=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if getattr(args, "count", None) is not None and args.count < 1:
        parser.error("--count needs a positive number")
    try:
        return args.run(args)
    except UsageError as e:
        print(f"counter-link {args.command}: {e}", file=sys.stderr)
        return EXIT_USAGE
    except Refused as e:
        print(f"counter-link: {e}", file=sys.stderr)
        return EXIT_REFUSED
    except LinkError as e:
        print(f"counter-link: {e}", file=sys.stderr)
        return EXIT_LINK
    except serial.SerialException as e:  # the port went away mid-way
        print(f"counter-link: the serial port failed: {e}", file=sys.stderr)
        return EXIT_LINK
    except (OSError, ValueError) as e:
        print(f"counter-link: {e}", file=sys.stderr)
        return EXIT_REFUSED
    except KeyboardInterrupt:
        return 130
