"""The cost of more links: its figures and its section of the performance report, from what
bench/cli_links.py wrote (rounds of `plugcheck-cli -A` on hosts with 1, 2 and 8 links)."""
import sampling
from table import Figure, number


def runs(data, links, key):
    """Each round's `key` of the check with `links` links; None where it did not exit 0."""
    return [r[f"links{links}"][key] if r[f"links{links}"]["exit"] == 0 else None for r in data["rounds"]]


def figures(data):
    """Every figure of the run, by its key in the goals file."""
    f = {}
    one = runs(data, 1, "wall_ms")
    for links in (2, 8):
        wall = runs(data, links, "wall_ms")
        f[f"links_wall_{links}"] = Figure(sampling.ratio_summary(wall, one), "x",
                                          f"{links} links {number(sampling.median(present(wall)), 'ms')}, "
                                          f"one link {number(sampling.median(present(one)), 'ms')}")
    extra = max(data["links"]) - 1
    cpu_one, cpu_all = runs(data, 1, "cpu_ms"), runs(data, extra + 1, "cpu_ms")
    per_link = [(c - b) / extra if c is not None and b is not None else None for c, b in zip(cpu_all, cpu_one)]
    f["links_cpu_per_link"] = Figure(
        sampling.median_summary(present(per_link), failed=per_link.count(None)), "ms",
        f"one link {number(sampling.median(present(cpu_one)), 'ms')}, "
        f"{extra + 1} links {number(sampling.median(present(cpu_all)), 'ms')}")
    return f


def present(vs):
    return [v for v in vs if v is not None]


def section(data):
    """The paragraph and table of the run."""
    if not data:
        return []
    out = ["## plugcheck-cli with more links\n",
           f"`bench/cli_links.py`: `plugcheck-cli -A` (without `--early`: every check waits its whole second, which "
           f"its links share) in host a of three private labs, whose host a has 1, 2 and 8 links, each a veth pair to "
           f"host b with a network of its own. {len(data['rounds'])} rounds of the three checks, the order turned "
           f"about from round to round, started by the same launcher as the checks beside arping. Before the rounds "
           f"each lab's check named every one of its links as Plug. Wall time from spawn to exit; CPU is user + "
           f"system from `wait4`.\n",
           "| links | n | failed | median wall | min - max | median CPU |", "| ---: | ---: | ---: | --- | --- | --- |"]
    for links in data["links"]:
        wall, cpu = runs(data, links, "wall_ms"), runs(data, links, "cpu_ms")
        good = present(wall)
        out.append(f"| {links} | {len(wall)} | {wall.count(None)} | {number(sampling.median(good), 'ms')} | "
                   f"{number(min(good) if good else None, 'ms')} - {number(max(good) if good else None, 'ms')} | "
                   f"{number(sampling.median(present(cpu)), 'ms')} |")
    return out + [""]
