"""The plot files: Allan deviations, trend and histogram."""

from __future__ import annotations

import matplotlib

matplotlib.use("Agg")  # files only; no display needed

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


# Points with fewer terms are left out of the plot (the table keeps them):
# their error bars are as large as the values.
MIN_PLOT_TERMS = 5

ADEV_LABEL = "ADEV (overlapping)"
MDEV_LABEL = "MDEV"


def plotted(points) -> list:
    return [p for p in points if p.terms >= MIN_PLOT_TERMS]


def deviation_figure(adev, mdev, title: str):
    """The log-log plot of both deviations with their error bars and guide
    lines of slope -1/2 and -1 through the first ADEV point."""
    fig, ax = plt.subplots(figsize=(7.5, 5.5), dpi=110)
    adev, mdev = plotted(adev), plotted(mdev)
    for points, label, marker in ((adev, ADEV_LABEL, "o"), (mdev, MDEV_LABEL, "s")):
        if points:
            ax.errorbar([p.tau for p in points], [p.deviation for p in points],
                        yerr=[p.error for p in points], marker=marker, capsize=3, linestyle="-", label=label)
    if adev:
        # tau^-1/2: white frequency noise, which is how the counter's own noise
        # looks (see the README); tau^-1: white phase noise as a plain
        # start/stop counter shows it.
        t = np.array([adev[0].tau, adev[-1].tau])
        ax.plot(t, adev[0].deviation * np.sqrt(t[0] / t), ":", color="grey", label=r"$\tau^{-1/2}$")
        ax.plot(t, adev[0].deviation * (t[0] / t), "--", color="grey", linewidth=0.8, label=r"$\tau^{-1}$")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(r"averaging time $\tau$ / s")
    ax.set_ylabel(r"fractional frequency deviation $\sigma_y(\tau)$")
    ax.set_title(title, fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    return fig


def deviations(path: str, adev, mdev, title: str) -> None:
    fig = deviation_figure(adev, mdev, title)
    fig.savefig(path)
    plt.close(fig)


def trend_and_histogram(path: str, times, values, unit: str, unparsed_times, title: str) -> None:
    t = np.asarray(times, dtype=float)
    v = np.asarray(values, dtype=float)
    mean = float(np.mean(v))
    fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(11, 4.5), dpi=110, gridspec_kw={"width_ratios": [2.2, 1]})
    t0 = t[0] if len(t) else 0.0
    ax1.plot(t - t0, v - mean, ".-", markersize=3, linewidth=0.6)
    for u in unparsed_times:
        ax1.axvline(u - t0, color="red", alpha=0.5, linewidth=1)
    if unparsed_times:
        ax1.plot([], [], color="red", label=f"{len(unparsed_times)} unparsed line(s)")
        ax1.legend()
    ax1.set_xlabel("time since the first result / s")
    ax1.set_ylabel(f"value - mean / {unit}")
    ax1.set_title(f"trend, mean {mean:.12g} {unit}", fontsize=10)
    ax1.grid(True, alpha=0.3)
    bins = max(5, min(50, int(np.sqrt(len(v))) + 1))
    ax2.hist(v - mean, bins=bins, orientation="horizontal", color="tab:blue", alpha=0.8)
    sd = float(np.std(v, ddof=1)) if len(v) > 1 else 0.0
    ax2.set_title(f"histogram, n={len(v)}, s={sd:.3g} {unit}", fontsize=10)
    ax2.set_xlabel("count")
    ax2.grid(True, alpha=0.3)
    ax2.sharey(ax1)
    fig.suptitle(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
