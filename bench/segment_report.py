"""Whole segments of watches: their figures and their section of the performance report, from
what bench/segment.py wrote (segments of 100 and 250 hosts, a watch on each)."""
import sampling
from table import Figure, number


def run_of(data, size):
    return next((r for r in data["runs"] if r["size"] == size), None)


def figures(data):
    """Every figure of the run, by its key in the goals file: census_cpu_N, census_rss_N,
    census_settled_N, census_exact_N and census_bytes_N for each size N measured."""
    f = {}
    for r in data["runs"]:
        n, wrong = r["size"], r["hosts_not_exact"]
        unsettled = int(r["settled_s"] is None)
        f[f"census_cpu_{n}"] = Figure(sampling.median_summary(r["cpu_percent"], failed=unsettled), "%",
                                      f"the busiest watch {number(max(r['cpu_percent']), '%')}")
        f[f"census_rss_{n}"] = Figure(sampling.median_summary([k / 1024 for k in r["rss_kib"]], failed=unsettled),
                                      "MiB", f"the largest {number(max(r['rss_kib']) / 1024, 'MiB')}")
        f[f"census_settled_{n}"] = Figure(sampling.exact(r["settled_s"], failed=unsettled), "s",
                                          f"census window {number(3 * r['interval_s'], 's')}")
        f[f"census_exact_{n}"] = Figure(sampling.exact(wrong, failed=unsettled), "",
                                        f"of {n} hosts; counts seen {', '.join(r['counts_seen'])}")
        f[f"census_bytes_{n}"] = Figure(sampling.exact(r["bytes_per_interval"] / 1024), "KiB",
                                        f"{number(r['bytes_per_interval'] / n, 'B')} per host")
    return f


def section(data):
    """The paragraph and table of the run."""
    if not data:
        return []
    out = ["## Whole segments of watches\n",
           "`bench/segment.py`: for each size, a private lab of that many hosts on one bridge, each running "
           "`plugcheck-cli --watch 2 --textfile`, which probes once an interval and tells the segment whom it hears "
           "in its census datagram. Settled is from the last watch's start until every host's file says it hears "
           "every other host (`plugcheck_peers`) and is heard by every other (`plugcheck_heard_by`); then, over "
           "the measured window, CPU (user + system) and RSS of each watch, and the bytes that entered the switch "
           "from all hosts per interval (probes and census datagrams, Ethernet headers included).\n",
           "| hosts | settled | CPU per watch (median, max) | RSS per watch (median, max) | bytes per interval | hosts not exact at the end |",
           "| ---: | --- | --- | --- | --- | ---: |"]
    for r in data["runs"]:
        cpu, rss = r["cpu_percent"], [k / 1024 for k in r["rss_kib"]]
        out.append(f"| {r['size']} | {number(r['settled_s'], 's')} | {number(sampling.median(cpu), '%')}, "
                   f"{number(max(cpu), '%')} | {number(sampling.median(rss), 'MiB')}, {number(max(rss), 'MiB')} | "
                   f"{number(r['bytes_per_interval'] / 1024, 'KiB')} | {r['hosts_not_exact']} |")
    return out + [""]
