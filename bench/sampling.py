"""The statistics of the performance report: summaries, paired ratios and bootstrap intervals.

Every interval is a 95 % percentile bootstrap with a fixed seed, so the same raw data always gives
the same report. Pure Python: no timing, no files."""
import math
import random

REPS = 2000
SEED = 15081


def percentile(values, p):
    """The p-th percentile (0..100) by linear interpolation between order statistics; NaN when empty."""
    values = sorted(values)
    if not values:
        return math.nan
    k = (len(values) - 1) * p / 100.0
    lo = math.floor(k)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def median(values):
    return percentile(values, 50)


class Summary:
    """n, median, min and max of the measured values, and an interval around `point` (the figure's
    own statistic: a median, a pooled percentile, a ratio). `failed` counts the runs that gave no
    value or a wrong one; they are shown beside n, never left out silently."""

    def __init__(self, values, point=None, low=None, high=None, failed=0):
        self.values = list(values)
        self.n = len(self.values)
        self.median = median(self.values)
        self.min = min(self.values) if self.values else math.nan
        self.max = max(self.values) if self.values else math.nan
        self.point = self.median if point is None else point
        self.low = self.point if low is None else low
        self.high = self.point if high is None else high
        self.failed = failed

    def __repr__(self):
        return (f"Summary(n={self.n}, point={self.point:g}, interval=[{self.low:g}, {self.high:g}], "
                f"failed={self.failed})")


def bootstrap(values, statistic, reps=REPS, seed=SEED):
    """The 95 % percentile bootstrap interval of statistic(values): (low, high)."""
    values = list(values)
    if not values:
        return math.nan, math.nan
    if len(values) == 1:
        v = statistic(values)
        return v, v
    rng = random.Random(seed)
    estimates = sorted(statistic(rng.choices(values, k=len(values))) for _ in range(reps))
    return percentile(estimates, 2.5), percentile(estimates, 97.5)


def median_summary(values, failed=0):
    """The median of independent runs with its bootstrap interval."""
    low, high = bootstrap(values, median)
    return Summary(values, None, low, high, failed)


def paired_ratios(values, baselines):
    """value / baseline for each interleaved pair; a pair with a missing or zero side is dropped
    here and must be counted as failed by the caller."""
    return [v / b for v, b in zip(values, baselines) if v is not None and b not in (None, 0)]


def ratio_summary(values, baselines):
    """The median of the paired ratios with its bootstrap interval; pairs without two values
    count as failed."""
    ratios = paired_ratios(values, baselines)
    return median_summary(ratios, failed=max(len(values), len(baselines)) - len(ratios))


def pooled_tail(runs, p, reps=REPS, seed=SEED):
    """The p-th percentile of all runs' values pooled, with an interval that resamples whole runs
    (then pools them), so that a run that was slow throughout widens it as it should. With a
    single run, the values themselves are resampled."""
    runs = [list(r) for r in runs if r]
    pooled = [v for r in runs for v in r]
    point = percentile(pooled, p)
    if len(runs) == 1:
        low, high = bootstrap(runs[0], lambda s: percentile(s, p), reps, seed)
    else:
        rng = random.Random(seed)
        estimates = sorted(percentile([v for r in rng.choices(runs, k=len(runs)) for v in r], p)
                           for _ in range(reps))
        low, high = percentile(estimates, 2.5), percentile(estimates, 97.5)
    return Summary(pooled, point, low, high)


def exact(value, failed=0):
    """A figure measured once without sampling noise (a file size, a count over one run)."""
    return Summary([value] if value is not None else [], value if value is not None else math.nan,
                   failed=failed)


def ccdf(values):
    """(x, fraction of values >= x) for each sorted value: the tail plot's points."""
    values = sorted(values)
    n = len(values)
    return [(v, (n - i) / n) for i, v in enumerate(values)]


def window_medians(times, values, width):
    """The median time and median value of each window of `width` (seconds) from the first time
    on, for the windows that hold a value: a trend without the jitter of single samples (a
    descriptor open for a moment, a page touched once)."""
    windows = {}
    for t, v in zip(times, values):
        windows.setdefault(int((t - times[0]) // width), []).append((t, v))
    keys = sorted(windows)
    return ([median([t for t, _ in windows[k]]) for k in keys], [median([v for _, v in windows[k]]) for k in keys])


def slope(times, values):
    """The least-squares slope of values over times; NaN with fewer than two distinct times."""
    n = len(times)
    if n < 2:
        return math.nan
    mt, mv = sum(times) / n, sum(values) / n
    spread = sum((t - mt) ** 2 for t in times)
    if spread == 0:
        return math.nan
    return sum((t - mt) * (v - mv) for t, v in zip(times, values)) / spread


def slope_summary(times, values, per=1.0, reps=REPS, seed=SEED):
    """The least-squares slope (per `per` units of time) with a 95 % bootstrap interval that
    resamples the (time, value) points; resamples with a single distinct time are drawn again.
    `values` are the points fitted (window medians, see window_medians). The summary's values,
    for its spread, are the slopes from each point to the next."""
    points = list(zip(times, values))
    point = slope(times, values) * per
    steps = [(v2 - v1) / (t2 - t1) * per for (t1, v1), (t2, v2) in zip(points, points[1:]) if t2 != t1]
    if len(points) < 3 or len(set(times)) < 2:
        return Summary(steps, point, point, point)
    rng = random.Random(seed)
    estimates = []
    while len(estimates) < reps:
        draw = rng.choices(points, k=len(points))
        s = slope([t for t, _ in draw], [v for _, v in draw])
        if not math.isnan(s):
            estimates.append(s * per)
    estimates.sort()
    return Summary(steps, point, percentile(estimates, 2.5), percentile(estimates, 97.5))
