"""The performance report's figures table: one row per figure, its numbers beside its goal and
verdict. Pure formatting: no files, no plotting."""
import math

VERDICTS = {"met": "met", "missed": "**missed**", "undecided": "undecided", "report-only": "-",
            "pending": "pending"}


def number(value, unit=""):
    """A value in its unit: ratios with four significant digits ("1.005x"), other units with
    precision by size ("216 µs", "13.5 ms", "0.298 ms")."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    if unit == "x":
        return f"{value:.3f}x" if 0.1 <= abs(value) < 1000 else f"{value:.4g}x"
    if unit == "%":
        return f"{value:.3g} %"
    a = abs(value)
    digits = 0 if a >= 100 or float(value).is_integer() else 1 if a >= 10 else 2 if a >= 1 else 3
    return f"{value:,.{digits}f} {unit}".strip()


class Figure:
    """One figure of the report: its summary (sampling.Summary) in `unit`, and an optional note
    (the baseline's own value, what the runs were)."""

    def __init__(self, summary, unit, note=""):
        self.summary = summary
        self.unit = unit
        self.note = note


HEADER = ("| figure | n | failed | median (min - max) | figure [95 % interval] | goal | verdict |\n"
          "| --- | ---: | ---: | --- | --- | --- | --- |")


def row(goal, figure):
    """The table row of one figure judged by its goal (goals.Goal)."""
    s, u = figure.summary, figure.unit
    spread = f"{number(s.median, u)} ({number(s.min, u)} - {number(s.max, u)})" if s.n else "n/a"
    interval = f"{number(s.point, u)} [{number(s.low, u)}, {number(s.high, u)}]" if s.n else "n/a"
    metric = goal.metric + (f"; {figure.note}" if figure.note else "")
    failed = f"**{s.failed}**" if s.failed else "0"
    cells = (metric, str(s.n), failed, spread, interval, goal.text(), VERDICTS[goal.verdict(s)])
    return "| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |"


def rows(goals, figures):
    """The table's rows in the goals file's order; entries without a figure (pending) say so."""
    out = [HEADER]
    for key, goal in goals.items():
        if key in figures and figures[key].summary is not None:
            out.append(row(goal, figures[key]))
        elif key not in figures:
            out.append(f"| {goal.metric} | - | - | not measured yet | - | {goal.text()} | pending |")
    return out


def tally(goals, figures):
    """How many goals were met, missed and undecided."""
    counts = {"met": 0, "missed": 0, "undecided": 0}
    for key, goal in goals.items():
        if goal.kind == "goal" and key in figures:
            counts[goal.verdict(figures[key].summary)] += 1
    return counts
