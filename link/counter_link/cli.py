"""counter-link: the command line."""

from __future__ import annotations

import argparse
import os
import statistics as pystats
import sys
import time

import serial

from . import logfile
from .instrument import BY_NAME, OUTPUT_QUANTITY, SETTINGS, Instrument, LinkError, Refused
from .meaning import STATISTICS_NOTE
from .numbers import BASE_UNIT, NotAResult, parse_result, to_frequency

PORT_ENV = "COUNTER_LINK_PORT"
BAUD_ENV = "COUNTER_LINK_BAUD"

EXIT_REFUSED = 1  # the counter did not take a value; a file that cannot be used
EXIT_LINK = 3     # no answer, the port cannot be opened


def _settings_table() -> str:
    rows = [f"  {s.name:<17}{s.range_text():<40.40} {s.help}" for s in SETTINGS]
    return "settings (NAME, accepted values, meaning):\n" + "\n".join(rows)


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
                   help="how long to wait for a reply (default 2 s)")


def _port_options() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(add_help=False)
    _add_port_options(p, defaults=False)
    return p


def _open(args) -> Instrument:
    if not args.port:
        raise LinkError(f"no port: give --port DEVICE or set {PORT_ENV}")
    return Instrument(args.port, args.baud, args.answer_timeout)


def _setting(name: str):
    s = BY_NAME.get(name)
    if s is None:
        raise Refused(f"no setting '{name}'; known: {', '.join(BY_NAME)}")
    return s


def cmd_get(args) -> int:
    with _open(args) as inst:
        if args.name is None:
            for s in SETTINGS:
                n = inst.get(s)
                print(f"{s.name:<17}{s.shown(n):<16}{s.unit}")
            return 0
        s = _setting(args.name)
        print(s.shown(inst.get(s)))
    return 0


def cmd_set(args) -> int:
    if len(args.pairs) % 2:
        raise Refused(f"set takes NAME VALUE pairs; '{args.pairs[-1]}' has no value")
    # Every name and value is checked before the first is sent.
    changes = []
    for name, value in zip(args.pairs[::2], args.pairs[1::2]):
        s = _setting(name)
        changes.append((s, s.number(value)))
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


def cmd_log(args) -> int:
    out = None
    progress = sys.stderr.isatty() and (args.out is not None or not sys.stdout.isatty())
    n = bad = 0
    start = time.monotonic()
    try:
        with _open(args) as inst:
            output = inst.get(BY_NAME["output"])
            if output not in OUTPUT_QUANTITY:
                raise Refused("the counter sends no results (output none): "
                              "set output frequency (or period, rpm) first")
            gate_ms = inst.get(BY_NAME["gate"])
            fmt = inst.get(BY_NAME["format"])
            quantity = OUTPUT_QUANTITY[output]
            # The file is made once the counter has answered, not for a port that fails.
            out = open(args.out, "w", newline="") if args.out else sys.stdout
            writer = logfile.Writer(out, {"gate_ms": gate_ms, "output": quantity, "format": fmt,
                                          "port": args.port})
            idle = args.idle if args.idle is not None else max(5.0, 3 * gate_ms / 1000.0 + 2.0)
            last = "waiting for the first result"
            try:
                while (args.count is None or n < args.count) and (
                        args.seconds is None or time.monotonic() - start < args.seconds):
                    deadline = time.monotonic() + idle
                    if args.seconds is not None:
                        deadline = min(deadline, start + args.seconds)
                    got = inst.read_line(deadline)
                    if got is None:
                        if args.seconds is not None and time.monotonic() - start >= args.seconds:
                            break
                        raise LinkError(f"no result line for {idle:g} s (gate {gate_ms} ms)")
                    t, text = got
                    n += 1
                    try:
                        r = parse_result(text, quantity)
                        writer.result(t, r.text, r.unit)
                        last = text.strip()
                    except NotAResult:
                        bad += 1
                        writer.unparsed(t, text)
                        last = f"unparsed: {text!r}"
                    if progress:
                        sys.stderr.write(f"\r{n} results, {bad} unparsed, {time.monotonic() - start:.0f} s; "
                                         f"last {last}\x1b[K")
                        sys.stderr.flush()
            except KeyboardInterrupt:
                pass
    finally:
        if progress:
            sys.stderr.write("\n")
        if args.out and out is not None:
            out.close()
    where = f" to {args.out}" if args.out else ""
    print(f"logged {n} results ({bad} unparsed, kept as text) in {time.monotonic() - start:.1f} s{where}",
          file=sys.stderr)
    return 0


def _frequency_series(args, log):
    units = {u for u, v in zip(log.units, log.values) if v is not None}
    if not units:
        raise Refused(f"{args.file}: no values")
    if len(units) > 1:
        raise Refused(f"{args.file}: mixed units {sorted(units)}")
    unit = units.pop()
    parsed = log.parsed
    values = [to_frequency(v, unit) for _, v in parsed]
    if args.tau0 is not None:
        tau0 = args.tau0
    elif float(log.meta.get("gate_ms", "0") or 0) > 0:
        tau0 = float(log.meta["gate_ms"]) / 1000.0
    elif len(log.times) > 1:
        tau0 = pystats.median(b - a for a, b in zip(log.times, log.times[1:]))
    else:
        raise Refused(f"{args.file}: give --tau0")
    gaps = sum(1 for a, b in zip(log.times, log.times[1:]) if b - a > 1.5 * tau0)
    lost = len(log.unparsed) + gaps
    if lost and not args.allow_gaps:
        raise Refused(f"{args.file}: {len(log.unparsed)} unparsed line(s) and {gaps} gap(s) longer than "
                      f"1.5 tau0 ({tau0:g} s): the deviations need gap-free results (--allow-gaps takes "
                      "the parsed values as if they were)")
    return unit, values, tau0, lost


def cmd_adev(args) -> int:
    from . import stability  # numpy: only here, so the port commands start fast

    log = logfile.read(args.file)
    unit, values, tau0, lost = _frequency_series(args, log)
    if len(values) < 3:
        raise Refused(f"{args.file}: {len(values)} values; the deviations need at least 3")
    y = stability.fractional(values, args.nominal)
    f0 = args.nominal if args.nominal is not None else sum(values) / len(values)
    adev = stability.allan(y, tau0)
    mdev = stability.modified_allan(y, tau0)
    quantity = {"Hz": "frequency", "s": "frequency from the period", "rpm": "speed"}[unit]
    print(f"# {args.file}: {len(values)} results, tau0 {tau0:g} s, {quantity}, reference value "
          f"{f0:.12g} {'Hz' if unit != 'rpm' else 'rpm'}" + (f", {lost} gap(s) ignored" if lost else ""))
    print(f"# fractional frequency: mean {float(y.mean()):.3e}, sdev {float(y.std(ddof=1)):.3e}")
    print(f"{'tau/s':>10} {'ADEV':>11} {'+-':>10} {'terms':>7}   {'MDEV':>11} {'+-':>10} {'terms':>7}")
    for i, a in enumerate(adev):
        row = f"{a.tau:>10.4g} {a.deviation:>11.4e} {a.error:>10.2e} {a.terms:>7d}"
        if i < len(mdev):
            md = mdev[i]
            row += f"   {md.deviation:>11.4e} {md.error:>10.2e} {md.terms:>7d}"
        print(row)
    if args.plot:
        from . import plots
        plots.deviations(args.plot, adev, mdev,
                         f"{os.path.basename(args.file)}: {len(values)} results, tau0 = {tau0:g} s")
        print(f"# plot: {args.plot}")
    return 0


def cmd_plot(args) -> int:
    log = logfile.read(args.file)
    parsed = log.parsed
    if not parsed:
        raise Refused(f"{args.file}: no values")
    units = {u for u, v in zip(log.units, log.values) if v is not None}
    if len(units) > 1:
        raise Refused(f"{args.file}: mixed units {sorted(units)}")
    from . import plots
    plots.trend_and_histogram(args.out, [t for t, _ in parsed], [v for _, v in parsed], units.pop(),
                              [t for t, _ in log.unparsed],
                              f"{os.path.basename(args.file)}: {len(parsed)} results")
    print(f"plot: {args.out}")
    return 0


def build_parser() -> argparse.ArgumentParser:
    port = _port_options()
    p = argparse.ArgumentParser(
        prog="counter-link",
        description="Talks to the frequency counter over its serial line: settings by name, "
                    "statistics, logging of results, Allan deviations and plots.",
        epilog=f"The port can also come from ${PORT_ENV}. Exit status: 0 done, 1 refused (a value the "
               f"counter did not take, a log that cannot be used), 2 bad command line, 3 no answer or "
               f"no port.\n\n{_settings_table()}",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    _add_port_options(p, defaults=True)
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")

    g = sub.add_parser("get", parents=[port], help="read a setting (all without NAME)",
                       description="Reads a setting from the counter; without NAME, all of them.",
                       epilog=_settings_table(), formatter_class=argparse.RawDescriptionHelpFormatter)
    g.add_argument("name", nargs="?", metavar="NAME")
    g.set_defaults(run=cmd_get)

    s = sub.add_parser("set", parents=[port], help="change settings and read them back",
                       usage="counter-link set [options] NAME VALUE [NAME VALUE ...]",
                       description="Changes a setting and reads it back; several NAME VALUE pairs are set in "
                                   "order. The counter ignores values it does not take without a word; set "
                                   "then stops with the accepted range and exit status 1 (the settings before "
                                   "it stay set). Accepted values are saved by the counter at once (the "
                                   "offset only with save-offsets).",
                       epilog=_settings_table(), formatter_class=argparse.RawDescriptionHelpFormatter)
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
                                    "in the column 'unparsed', never dropped. Without --count or --seconds it "
                                    "logs until Ctrl-C. A progress line goes to the terminal.")
    lg.add_argument("--count", type=int, metavar="N", help="stop after N result lines")
    lg.add_argument("--seconds", type=float, metavar="S", help="stop after S seconds")
    lg.add_argument("--out", metavar="FILE", help="write the CSV to FILE (default: standard output)")
    lg.add_argument("--idle", type=float, metavar="S",
                    help="fail when no line comes for S seconds (default: 3 gates + 2 s, at least 5 s)")
    lg.set_defaults(run=cmd_log)

    ad = sub.add_parser("adev", help="Allan and modified Allan deviation of a log",
                        description="Fractional frequency, overlapping Allan deviation and modified Allan "
                                    "deviation at tau = tau0, 2 tau0, 4 tau0, ... of a log of gap-free results, "
                                    "with the number of terms and a 1-sigma error bar each.",
                        epilog=STATISTICS_NOTE, formatter_class=argparse.RawDescriptionHelpFormatter)
    ad.add_argument("file", metavar="FILE")
    ad.add_argument("--tau0", type=float, metavar="S", help="gate time (default: from the log's header)")
    ad.add_argument("--nominal", type=float, metavar="F",
                    help="nominal value for the fractional frequency (default: the mean)")
    ad.add_argument("--allow-gaps", action="store_true",
                    help="take a log with unparsed lines or gaps as if it had none")
    ad.add_argument("--plot", metavar="PNG", help="also draw the log-log plot into PNG")
    ad.set_defaults(run=cmd_adev)

    pl = sub.add_parser("plot", help="trend and histogram of a log",
                        description="Draws the results of a log over time (minus their mean; unparsed lines "
                                    "as red marks) and their histogram.")
    pl.add_argument("file", metavar="FILE")
    pl.add_argument("--out", required=True, metavar="PNG")
    pl.set_defaults(run=cmd_plot)
    return p


def main(argv=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if getattr(args, "count", None) is not None and args.count < 1:
        parser.error("--count needs a positive number")
    try:
        return args.run(args)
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
