"""The alerting rules' cost: its figures and its section of the performance report, from what
bench/rules_cost.py wrote (the shipped rule group evaluated by a real Prometheus over a backfilled
day of a synthetic fleet, at each size)."""
import sampling
from table import Figure, number

SIZES = {1200: "rules_eval_1200", 10000: "rules_eval_10000"}
SHOWN = 4  # the costliest rules named in the section


def group_ms(evaluations):
    return [e["group_ms"] for e in evaluations]


def figures(data):
    """Every figure of the run, by its key in the goals file: the server as it runs every day
    (its recent samples in the head)."""
    f = {}
    for size in data["sizes"]:
        key = SIZES.get(size["hosts"])
        if key:
            f[key] = Figure(sampling.median_summary(group_ms(size["head_evaluations"])), "ms",
                            f"{size['series']:,} series; right after the backfilled day "
                            f"{number(sampling.median(group_ms(size['evaluations'])), 'ms')}")
    return f


def costliest(evaluations):
    """The rules that took longest, by median over the evaluations."""
    names = evaluations[0]["rules_ms"]
    medians = {n: sampling.median([e["rules_ms"][n] for e in evaluations]) for n in names}
    return sorted(medians.items(), key=lambda kv: -kv[1])[:SHOWN]


def section(data):
    """The paragraph and table of the run."""
    if not data:
        return []
    out = ["## The alerting rules' cost\n",
           f"`bench/rules_cost.py`: the rule group of `packaging/examples/prometheus-plugcheck-rules.yml` as it ships, "
           f"evaluated every {data['interval_s']} s by a Prometheus server over blocks built with "
           f"`promtool tsdb create-blocks-from openmetrics` from a day of a synthetic fleet, and scraping the fleet's "
           f"figures every {data['scrape_s']} s from one target on loopback: segments of {data['segment']} hosts at two "
           f"sites sharing their networks, every tenth host with a second link, and in every 200 hosts one host down "
           f"(its scrape failing, its segment lost it), one moved into another segment's VLAN and one nobody hears. "
           f"The day is sampled every {data['step_s']} s over its last {data['dense_s'] // 60} minutes and every "
           f"{data['sparse_s'] // 60} minutes before (no rule reads further back than 5 minutes). The time is "
           f"Prometheus's own `evaluationTime` of the whole group: right after the day's end (what the rules read mostly "
           f"in the blocks, two evaluations left out), and after {data['sizes'][0]['head_after_s'] // 60} minutes of "
           f"scrapes (all of it in the head, as on a server that runs every day: the figure the goal judges). Each "
           f"time the run checked that every host reports and that each fault is pending or firing in its alert (right "
           f"after the day the hosts down still count, since backfilled blocks hold none of the staleness markers a "
           f"failed scrape writes, and their segments show as split).\n",
           "| hosts | series | samples in the day | right after the day (median, min - max) | from the head (median, min - max) "
           "| costliest rules from the head (median) |",
           "| ---: | ---: | ---: | --- | --- | --- |"]
    for size in data["sizes"]:
        cells = []
        for runs in (size["evaluations"], size["head_evaluations"]):
            ms = group_ms(runs)
            cells.append(f"{number(sampling.median(ms), 'ms')} ({number(min(ms), 'ms')} - {number(max(ms), 'ms')})")
        top = ", ".join(f"`{n}` {number(v, 'ms')}" for n, v in costliest(size["head_evaluations"]))
        out.append(f"| {size['hosts']:,} | {size['series']:,} | {size['samples']:,} | {cells[0]} | {cells[1]} | {top} |")
    return out + [""]
