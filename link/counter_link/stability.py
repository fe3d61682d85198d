"""Frequency stability of a series of gap-free frequency results.

y[k] are fractional frequencies, one per gate of length tau0, gates following
each other without dead time. The phase is their running sum,
x[0] = 0, x[k+1] = x[k] + y[k] * tau0, so N = M + 1 phase points for M results.

At tau = m * tau0:

overlapping Allan variance
    AVAR = sum over i = 0 .. N-2m-1 of (x[i+2m] - 2 x[i+m] + x[i])^2
           / (2 tau^2 (N - 2m))                        terms: N - 2m
modified Allan variance
    MVAR = sum over j = 0 .. N-3m of (sum over i = j .. j+m-1 of
           (x[i+2m] - 2 x[i+m] + x[i]))^2 / (2 m^2 tau^2 (N - 3m + 1))
                                                       terms: N - 3m + 1

Error bars. The terms of an overlapping estimate are not independent, so
their number overstates what the estimate is worth. Each term is a weighted
sum of the y values (weights w, length 2m for AVAR, 3m - 1 for MVAR); for
white frequency noise, where the y are independent, the correlation of two
terms d apart is the autocorrelation r(d) of w, and the equivalent degrees of
freedom of the mean of K terms follow exactly:

    edf = K^2 r(0)^2 / sum over |d| < K of (K - |d|) r(d)^2

The 1-sigma error bar of the deviation is deviation / sqrt(2 edf) (the
chi-square distribution with edf degrees of freedom, to first order). It is
exact in that sense for white frequency noise, which is the noise that the
counter's own least-squares estimates show (see the README); for noise with
memory (flicker, random walk) the true edf is smaller and the bars are too
narrow.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class Point:
    tau: float        # s
    m: int            # averaging factor, tau = m * tau0
    deviation: float  # fractional
    terms: int        # number of terms of the sum
    edf: float        # equivalent degrees of freedom (white frequency noise)

    @property
    def error(self) -> float:
        """1-sigma error bar of the deviation."""
        return self.deviation / np.sqrt(2.0 * self.edf)


def fractional(frequencies, nominal: float | None = None) -> np.ndarray:
    """(f - f0) / f0, f0 the nominal frequency or, without one, the mean."""
    f = np.asarray(frequencies, dtype=float)
    if f.size == 0:
        raise ValueError("no values")
    f0 = float(np.mean(f)) if nominal is None else float(nominal)
    if not f0 > 0:
        raise ValueError("the nominal frequency must be positive")
    return (f - f0) / f0


def octave_factors(largest: int) -> list[int]:
    """m = 1, 2, 4, ... up to largest."""
    factors = []
    m = 1
    while m <= largest:
        factors.append(m)
        m *= 2
    return factors


def decade_factors(largest: int) -> list[int]:
    """m = 1, 2, 5, 10, 20, 50, ... up to largest."""
    factors = []
    decade = 1
    while decade <= largest:
        factors += [m for m in (decade, 2 * decade, 5 * decade) if m <= largest]
        decade *= 10
    return factors


SPACINGS = {"octave": octave_factors, "decade": decade_factors, "all": lambda largest: list(range(1, largest + 1))}


def largest_factor(results: int) -> int:
    """The largest m with at least one ADEV term (2m <= M)."""
    return results // 2


def _phase(y: np.ndarray, tau0: float) -> np.ndarray:
    return np.concatenate(([0.0], np.cumsum(y) * tau0))


def _autocorrelation(w: np.ndarray, lags: int) -> np.ndarray:
    """r(0) .. r(lags - 1) of the weights; by FFT for long ones, where the
    direct sum would take O(len^2)."""
    if len(w) < 512:
        r = np.correlate(w, w, mode="full")[len(w) - 1:]
    else:
        size = 1 << (2 * len(w) - 1).bit_length()
        spectrum = np.fft.rfft(w, size)
        r = np.fft.irfft(spectrum * np.conj(spectrum), size)[: len(w)]
    return r[:lags]


def _edf(weights: np.ndarray, terms: int) -> float:
    r = _autocorrelation(weights, min(len(weights), terms))  # r(0), r(1), ...
    d = np.arange(len(r))
    denominator = terms * r[0] ** 2 + 2.0 * np.sum((terms - d[1:]) * r[1:] ** 2)
    return float(terms ** 2 * r[0] ** 2 / denominator)


def allan(y, tau0: float, factors=None) -> list[Point]:
    """Overlapping Allan deviation at tau = m tau0 for the given m (default:
    octaves); an m without a term (2m > M) is left out."""
    y = np.asarray(y, dtype=float)
    x = _phase(y, tau0)
    n = len(x)
    points = []
    if factors is None:
        factors = octave_factors(len(y) // 2)
    for m in (m for m in factors if 1 <= m and 2 * m <= len(y)):
        terms = n - 2 * m
        d2 = x[2 * m:] - 2.0 * x[m:n - m] + x[: n - 2 * m]
        tau = m * tau0
        avar = float(np.sum(d2 ** 2)) / (2.0 * tau ** 2 * terms)
        weights = np.concatenate((-np.ones(m), np.ones(m)))
        points.append(Point(tau, m, float(np.sqrt(avar)), terms, _edf(weights, terms)))
    return points


def modified_allan(y, tau0: float, factors=None) -> list[Point]:
    """Modified Allan deviation at tau = m tau0 for the given m (default:
    octaves); an m without a term (3m > M + 1) is left out."""
    y = np.asarray(y, dtype=float)
    x = _phase(y, tau0)
    n = len(x)
    points = []
    if factors is None:
        factors = octave_factors((len(y) + 1) // 3)
    for m in (m for m in factors if 1 <= m and 3 * m <= len(y) + 1):
        terms = n - 3 * m + 1
        d2 = x[2 * m:] - 2.0 * x[m:n - m] + x[: n - 2 * m]  # n - 2m second differences
        c = np.concatenate(([0.0], np.cumsum(d2)))
        inner = c[m:m + terms] - c[:terms]  # sums of m consecutive second differences
        tau = m * tau0
        mvar = float(np.sum(inner ** 2)) / (2.0 * m ** 2 * tau ** 2 * terms)
        # The weights of one term on y: m second differences of span 2m, added,
        # which is a running sum of m over the ADEV weights.
        padded = np.concatenate((np.zeros(m - 1), -np.ones(m), np.ones(m), np.zeros(m - 1)))
        running = np.concatenate(([0.0], np.cumsum(padded)))
        weights = running[m:m + 3 * m - 1] - running[:3 * m - 1]
        points.append(Point(tau, m, float(np.sqrt(mvar)), terms, _edf(weights, terms)))
    return points


def slope(points: list[Point]) -> tuple[float, float]:
    """Slope of log(deviation) over log(tau), weighted by the error bars, and
    its 1-sigma uncertainty (the points taken as independent)."""
    if len(points) < 2:
        raise ValueError("a slope needs two points")
    lx = np.log([p.tau for p in points])
    ly = np.log([p.deviation for p in points])
    sigma = np.array([1.0 / np.sqrt(2.0 * p.edf) for p in points])  # error of log(deviation)
    w = 1.0 / sigma ** 2
    sw, sx, sy = np.sum(w), np.sum(w * lx), np.sum(w * ly)
    sxx, sxy = np.sum(w * lx * lx), np.sum(w * lx * ly)
    det = sw * sxx - sx * sx
    return float((sw * sxy - sx * sy) / det), float(np.sqrt(sw / det))
