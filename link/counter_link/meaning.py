"""Texts shared by the help and the README."""

STATISTICS_NOTE = """\
What the deviations mean for this counter. A result is not a count of edges
over the gate: it is the slope of a least-squares line through some 50 000
time stamps a second, so each result is a weighted average of the frequency
over its gate, and the errors of successive results are independent (no two
gates share a time stamp). Hence:

  * The counter's own noise (the converter's jitter of a few ps per stamp)
    shows as white frequency noise, ADEV falling as tau^-1/2 from tau0 on,
    not as the tau^-1 slope of white phase noise that a plain start/stop
    counter shows. White phase noise of the source is seen the same way. A
    -1/2 slope at short tau therefore does not by itself mean white frequency
    noise of the source: log a good reference first to see the floor.
  * The curve depends on the gate time: with phase noise dominating, a
    longer gate gives a lower ADEV at the same tau. tau0 is the gate time,
    and the log's first point is the deviation of least-squares estimates
    (close to the parabolic deviation), not the ADEV another counter would
    show at that tau. At tau much longer than the gate, and for noise with
    memory (flicker, random walk, drift), the values approach the classical
    ones.
  * MDEV averages the phase once more on top of the counter's own averaging.
    For white frequency noise MDEV/ADEV goes from 1 at tau0 to about 0.71 at
    long tau; it does not separate white phase from white frequency noise in
    these results the way it does for a plain counter.
  * Rounding: each result carries the set digits. 12 digits at 10 MHz are
    1e-12 fractional per digit; set digits 15 for stability logs, or the
    rounding sets the floor.
  * Gaps: the deviations assume gates that follow each other without dead
    time, as this counter's do. A lost or unreadable line is a gap; adev
    finds lost ones by the counter's own count of results, which log
    records, and refuses such a log unless told --allow-gaps.
  * Error bars are 1 sigma from the equivalent degrees of freedom for white
    frequency noise (exact for it); with flicker or random-walk noise they
    are too narrow. "terms" is the number of terms of the overlapping sum.
  * Everything is measured against the counter's reference: its own
    instability is part of the result.
"""
