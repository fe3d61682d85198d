"""counter-link adev and plot: the deviations and pictures of a log."""

from __future__ import annotations

import csv
import os
import statistics as pystats

from . import logfile
from .exits import UsageError
from .instrument import Refused
from .numbers import to_frequency


def _gaps(log, tau0: float) -> tuple[int, str]:
    """The number of results lost from the series and what is wrong, from the
    counter's counts where the log has them, else from the arrival times."""
    problems = []
    if log.unparsed:
        rows = [i + 1 for i, v in enumerate(log.values) if v is None]
        shown = ", ".join(str(r) for r in rows[:10]) + (", ..." if len(rows) > 10 else "")
        problems.append(f"{len(log.unparsed)} unparsed line(s) (row{'s' if len(rows) > 1 else ''} {shown})")
    c = logfile.completeness(log)
    if c.checked:
        lost = c.lost + len(c.restarts)
        if c.missing or c.restarts:
            problems.append(f"by the counter's count, {c.describe()}")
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
    lost, problems = _gaps(log, tau0)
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
