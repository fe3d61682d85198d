"""counter-link: the command line."""

from __future__ import annotations

import argparse
import os
import sys
import textwrap

import serial

from .analysis import cmd_adev, cmd_plot
from .exits import EXIT_LINK, EXIT_REFUSED, EXIT_USAGE, UsageError
from .instrument import PORT_ENV, Instrument, LinkError, Refused, connect
from .meaning import STATISTICS_NOTE
from .record import cmd_log
from .settings import BY_NAME, SETTINGS, BadValue, did_you_mean, help_table, lookup

BAUD_ENV = "COUNTER_LINK_BAUD"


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
    return connect(args.port, args.baud, args.answer_timeout)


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
                       description=textwrap.fill(
                           "Changes a setting and reads it back; several NAME VALUE pairs are set in order. The "
                           "counter ignores values it does not take without a word; set then stops with the "
                           "accepted range and exit status 1 (the settings before it stay set). Accepted values "
                           "are saved by the counter at once (the offset only with save-offsets).", 79,
                           break_on_hyphens=False),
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
                        description=textwrap.fill(
                            "Fractional frequency, overlapping Allan deviation and modified Allan deviation at "
                            "tau = tau0, 2 tau0, 4 tau0, ... of a log of gap-free results, with the number of "
                            "terms and a 1-sigma error bar each. Results missing from the log are found by the "
                            "counter's counts that log records.", 79),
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
