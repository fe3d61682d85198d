import numpy as np
import pytest

from counter_link import stability


def test_a_small_series_worked_by_hand():
    # y = 1, 3, 2, 5, 4 (in units of 1e-9), tau0 = 0.5 s.
    # ADEV, m = 1: successive differences 2, -1, 3, -1; squares add to 15;
    #   AVAR = 15 / (2 * 4 terms) = 1.875.
    # ADEV, m = 2: means of two 2, 2.5, 3.5, 4.5; differences two apart
    #   1.5 and 2; squares 2.25 + 4 = 6.25; AVAR = 6.25 / (2 * 2 terms) = 1.5625.
    # MDEV, m = 1 is ADEV.  m = 2: phase (in tau0) 0, 1, 4, 6, 11, 15; the one
    #   term is (11 - 2*4 + 0) + (15 - 2*6 + 1) = 3 + 4 = 7, and
    #   MVAR = 7^2 / (2 m^2 m^2 * 1 term) = 49 / 32.
    y = np.array([1, 3, 2, 5, 4]) * 1e-9
    adev = stability.allan(y, 0.5)
    mdev = stability.modified_allan(y, 0.5)
    assert [(p.tau, p.m, p.terms) for p in adev] == [(0.5, 1, 4), (1.0, 2, 2)]
    assert [(p.tau, p.m, p.terms) for p in mdev] == [(0.5, 1, 4), (1.0, 2, 1)]
    assert adev[0].deviation == pytest.approx(np.sqrt(1.875) * 1e-9, rel=1e-12, abs=0)
    assert adev[1].deviation == pytest.approx(np.sqrt(1.5625) * 1e-9, rel=1e-12, abs=0)
    assert mdev[0].deviation == pytest.approx(np.sqrt(1.875) * 1e-9, rel=1e-12, abs=0)
    assert mdev[1].deviation == pytest.approx(np.sqrt(49 / 32) * 1e-9, rel=1e-12, abs=0)
    # One term is worth one degree of freedom.
    assert mdev[1].edf == pytest.approx(1.0)


def test_fractional_frequency_against_a_nominal_and_the_mean():
    f = np.array([10e6 + 0.001, 10e6 - 0.001, 10e6 + 0.003])
    assert stability.fractional(f, 10e6) == pytest.approx([1e-10, -1e-10, 3e-10], rel=1e-6, abs=0)
    assert np.mean(stability.fractional(f)) == pytest.approx(0.0, abs=1e-20)
    with pytest.raises(ValueError):
        stability.fractional([], None)


LEVEL = 2e-11  # rms of the fractional frequency per tau0 of the generated noise


@pytest.fixture(scope="module")
def white_fm():
    return np.random.default_rng(20261224).normal(0.0, LEVEL, 8192)


def test_white_frequency_noise_gives_its_level_and_slope_minus_one_half(white_fm):
    adev = stability.allan(white_fm, 1.0)
    assert [p.m for p in adev] == [2 ** k for k in range(13)]
    for p in adev[:-1]:  # the last point has a single term
        # Independent results: the mean of m has rms LEVEL / sqrt(m), and
        # AVAR is exactly its variance.
        assert abs(p.deviation - LEVEL / np.sqrt(p.m)) < 3 * p.error, p
    s, ds = stability.slope([p for p in adev if p.edf >= 10])
    assert abs(s + 0.5) < 3 * ds, (s, ds)
    assert ds < 0.02


def test_modified_deviation_of_white_frequency_noise(white_fm):
    # One term adds m second differences; its weights on y are -1, -2 .. -m,
    # then rising by 2 to m, then m-1 .. 1 (e.g. -1 -2 0 2 1 for m = 2).
    # Their squares add to m^3 + m, so MVAR = LEVEL^2 (m^3 + m) / (2 m^4):
    # equal to AVAR at m = 1, half of it for large m.
    for p in stability.modified_allan(white_fm, 1.0):
        if p.terms < 10:
            continue
        expected = LEVEL * np.sqrt((p.m ** 2 + 1) / (2.0 * p.m ** 3))
        assert abs(p.deviation - expected) < 3 * p.error, p


@pytest.mark.parametrize("estimator,m", [(stability.allan, 1), (stability.allan, 8),
                                         (stability.modified_allan, 4), (stability.modified_allan, 16)])
def test_error_bars_match_the_spread_over_many_series(estimator, m):
    rng = np.random.default_rng(7 + m)
    runs = [estimator(rng.normal(0.0, 1.0, 512), 1.0) for _ in range(300)]
    at_m = [next(p for p in points if p.m == m) for points in runs]
    spread = np.std([p.deviation for p in at_m], ddof=1)
    bar = np.mean([p.error for p in at_m])
    assert bar == pytest.approx(spread, rel=0.2), (bar, spread)


def test_overlapping_counts_of_terms_and_the_largest_tau():
    # 100 results: AVAR has 101 - 2m terms while 2m <= 100, MVAR 102 - 3m while 3m <= 101.
    y = np.random.default_rng(3).normal(0.0, 1e-12, 100)
    assert [(p.m, p.terms) for p in stability.allan(y, 1.0)] == [
        (1, 99), (2, 97), (4, 93), (8, 85), (16, 69), (32, 37)]
    assert [(p.m, p.terms) for p in stability.modified_allan(y, 1.0)] == [
        (1, 99), (2, 96), (4, 90), (8, 78), (16, 54), (32, 6)]
