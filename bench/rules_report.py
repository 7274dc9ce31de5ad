"""The alerting rules' cost: its figures and its section of the performance report, from what
bench/rules_cost.py wrote (the shipped rule group evaluated by a real Prometheus over a backfilled
day of a synthetic fleet, at each size)."""
import sampling
from table import Figure, number

SIZES = {1200: "rules_eval_1200", 10000: "rules_eval_10000"}
SHOWN = 4  # the costliest rules named in the section


def group_ms(size):
    return [e["group_ms"] for e in size["evaluations"]]


def figures(data):
    """Every figure of the run, by its key in the goals file."""
    f = {}
    for size in data["sizes"]:
        key = SIZES.get(size["hosts"])
        if key:
            f[key] = Figure(sampling.median_summary(group_ms(size)), "ms",
                            f"{size['series']:,} series; alerts pending: "
                            + ", ".join(f"{n} {k}" for k, n in sorted(size["alerts"].items())))
    return f


def costliest(size):
    """The rules that took longest, by median over the evaluations."""
    names = size["evaluations"][0]["rules_ms"]
    medians = {n: sampling.median([e["rules_ms"][n] for e in size["evaluations"]]) for n in names}
    return sorted(medians.items(), key=lambda kv: -kv[1])[:SHOWN]


def section(data):
    """The paragraph and table of the run."""
    if not data:
        return []
    out = ["## The alerting rules' cost\n",
           f"`bench/rules_cost.py`: the rule group of `packaging/examples/prometheus-plugcheck-rules.yml` as it ships, "
           f"evaluated every {data['interval_s']} s by a Prometheus server (no scrape targets) over blocks built with "
           f"`promtool tsdb create-blocks-from openmetrics` from a day of a synthetic fleet: segments of "
           f"{data['segment']} hosts at two sites sharing their networks, every tenth host with a second link, and in "
           f"every 200 hosts one host down (its scrape failing, its segment lost it), one moved into another "
           f"segment's VLAN and one nobody hears. The day is sampled every {data['step_s']} s over its last "
           f"{data['dense_s'] // 60} minutes and every {data['sparse_s'] // 60} minutes before (no rule reads further "
           f"back than 7 minutes). The time is Prometheus's own `evaluationTime` of the whole group, after two "
           f"evaluations left out; each run checked that every host reports and that each fault is pending in its "
           f"alert.\n",
           "| hosts | series | samples | evaluations | median group evaluation | min - max | costliest rules (median) |",
           "| ---: | ---: | ---: | ---: | --- | --- | --- |"]
    for size in data["sizes"]:
        ms = group_ms(size)
        top = ", ".join(f"`{n}` {number(v, 'ms')}" for n, v in costliest(size))
        out.append(f"| {size['hosts']:,} | {size['series']:,} | {size['samples']:,} | {len(ms)} | "
                   f"{number(sampling.median(ms), 'ms')} | {number(min(ms), 'ms')} - {number(max(ms), 'ms')} | {top} |")
    return out + [""]
