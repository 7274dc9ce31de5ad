"""The soak's figures and its section of the performance report, from what bench/soak.py wrote:
the trend of the watch's memory, descriptors and threads, the reads of its metrics file, its
slots, and the cable pulls it reported."""
import sampling
from table import Figure, number

SLOPES = ("soak_rss_slope", "soak_fd_slope", "soak_thread_slope")
WINDOWS = 10  # the run is cut into this many windows; the first is the warm-up


def trend(samples, column, per=3600.0):
    """The slope (per hour) of one column of the samples, fitted to the median of each tenth of
    the run after the first."""
    times = [s[0] for s in samples]
    width = max((times[-1] - times[0]) / WINDOWS, 1e-9)
    t, v = sampling.window_medians(times, [s[column] for s in samples], width)
    return sampling.slope_summary(t[1:], v[1:], per)


def figures(soak):
    """Every figure of one soak, by its key in the goals file."""
    f = {}
    samples = soak["samples"]
    warm = next(s for s in samples if s[0] >= samples[0][0] + (samples[-1][0] - samples[0][0]) / WINDOWS)
    for key, column, unit, what in (("soak_rss_slope", 1, "KiB/h", "RSS"), ("soak_fd_slope", 2, "/h", "descriptors"),
                                    ("soak_thread_slope", 3, "/h", "threads")):
        shown = (lambda v: number(v / 1024, "MiB")) if column == 1 else number  # noqa: E731
        f[key] = Figure(trend(samples, column), unit,
                        f"{what} {shown(warm[column])} after the warm-up, {shown(samples[-1][column])} at the end")
    failed = int(soak["exit"] != 0) + int(soak["file_left"])
    reader = soak["reader"]
    elapsed = soak["samples"][-1][0]
    f["soak_torn_reads"] = Figure(sampling.exact(reader["bad"], failed=failed), "",
                                  f"of {reader['reads']:,} reads ({number(reader['reads'] / elapsed, '/s')})")
    end = soak["end"] or {}
    f["soak_slots_unaccounted"] = Figure(
        sampling.exact(abs(end["unaccounted"]) if end else None, failed=failed), "",
        f"{end.get('run', '?')} checks run + {end.get('skipped', '?')} skipped in {number(end.get('elapsed_s'), 's')}, "
        f"{end.get('slots', '?')} slots of {number(soak['interval_s'], 's')}")
    pulls = len(soak["pulls"])
    reported = soak["changes"].count("not_sent")
    f["soak_pulls_missed"] = Figure(sampling.exact(pulls - reported, failed=failed), "",
                                    f"{pulls} pulls, {reported} reported as not_sent and "
                                    f"{soak['changes'].count('plug') - 1} back to plug")
    return f


def section(soak):
    """The soak's paragraph in the report."""
    if not soak:
        return []
    traffic = soak["traffic"]
    sent = traffic["limited_broadcast"] + traffic["subnet_broadcast"]
    end = soak["end"] or {}
    return ["## A watch left running\n",
            f"`bench/soak.py`: `plugcheck-cli --watch {soak['interval_s']:g} --format ndjson --textfile FILE` in host a "
            f"of a private lab for {number(soak['samples'][-1][0], 's')} ({end.get('slots', '?')} slots), while host b "
            f"sent {sent:,} datagrams of random sizes 0..9000 bytes at random moments ({traffic['limited_broadcast']:,} "
            f"to 255.255.255.255, {traffic['subnet_broadcast']:,} to 198.51.100.255), the cable was pulled "
            f"{len(soak['pulls'])} times (every 2 to 5 intervals, for 1.5 to 2.5) and a reader in a process of its own "
            f"read and parsed the metrics file {soak['reader']['reads']:,} times. RSS, descriptors and threads were "
            f"sampled once a second; each trend is the least-squares slope through the medians of the run's tenths "
            f"after the first (the warm-up), its interval a bootstrap over those medians. The slots are read between "
            f"two checks at the end: checks run plus checks skipped against the slots begun since the start. "
            f"Peak RSS {number(soak['peak_rss_kib'] / 1024, 'MiB')}; exit code {soak['exit']} on SIGTERM; metrics "
            f"file {'left behind' if soak['file_left'] else 'removed'}; {soak['stderr_lines']} lines on standard "
            f"error.\n"]
