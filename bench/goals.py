"""The goals file (bench/goals.toml): what each figure of the performance report is judged by.

Each table of the file is one figure, named by the key the report computes it under:
  metric = "what is measured"                     (always)
  kind = "goal" | "report-only" | "pending"       (always)
  goal:        compare = "<=" or ">=", threshold = number, unit = "x", "ms", "KiB"...,
               reason = "one line: why this bound"
  report-only: reason = "what the figure is shown for"
  pending:     waits_for = "what has to exist before it can be measured or judged"
"""
import math
import tomllib

KINDS = ("goal", "report-only", "pending")
COMPARES = ("<=", ">=")


class GoalsError(Exception):
    pass


class Goal:
    def __init__(self, key, table):
        self.key = key
        self.metric = table.get("metric")
        self.kind = table.get("kind")
        self.compare = table.get("compare")
        self.threshold = table.get("threshold")
        self.unit = table.get("unit", "")
        self.reason = table.get("reason", "")
        self.waits_for = table.get("waits_for", "")
        problems = []
        if not isinstance(self.metric, str) or not self.metric:
            problems.append("no metric")
        if self.kind not in KINDS:
            problems.append(f"kind must be one of {', '.join(KINDS)}, not {self.kind!r}")
        elif self.kind == "goal":
            if self.compare not in COMPARES:
                problems.append(f"compare must be one of {', '.join(COMPARES)}, not {self.compare!r}")
            if isinstance(self.threshold, bool) or not isinstance(self.threshold, (int, float)):
                problems.append("threshold must be a number")
            if not self.reason:
                problems.append("a goal needs a reason")
        elif self.kind == "pending" and not self.waits_for:
            problems.append("a pending figure needs waits_for")
        elif self.kind == "report-only" and not self.reason:
            problems.append("a report-only figure needs a reason")
        if problems:
            raise GoalsError(f"goals: [{key}]: " + "; ".join(problems))

    def text(self):
        """The goal as the report's table shows it."""
        bound = ""
        if self.compare in COMPARES and isinstance(self.threshold, (int, float)):
            bound = f"{self.compare} {self.threshold:g}{' ' if self.unit != 'x' else ''}{self.unit}".rstrip()
        if self.kind == "goal":
            return bound
        if self.kind == "pending":
            return f"{bound} (pending: {self.waits_for})" if bound else f"pending: {self.waits_for}"
        return "report only"

    def verdict(self, summary):
        """met when the whole 95 % interval lies within the goal, missed when it lies wholly
        outside, undecided when it straddles the threshold or there is no value."""
        if self.kind != "goal":
            return self.kind
        if summary is None or summary.n == 0 or any(math.isnan(v) for v in (summary.low, summary.high)):
            return "undecided"
        if self.compare == "<=":
            if summary.high <= self.threshold:
                return "met"
            if summary.low > self.threshold:
                return "missed"
        else:
            if summary.low >= self.threshold:
                return "met"
            if summary.high < self.threshold:
                return "missed"
        return "undecided"


def parse(text):
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        raise GoalsError(f"goals: not TOML: {e}") from e
    goals = {}
    for key, table in data.items():
        if not isinstance(table, dict):
            raise GoalsError(f"goals: {key!r} is not a table")
        goals[key] = Goal(key, table)
    return goals


def load(path):
    with open(path, "rb") as f:
        return parse(f.read().decode())


def check(goals, figures):
    """Every figure needs an entry and every entry that is not pending needs its figure; returns
    the list of what is wrong (empty when nothing is)."""
    problems = [f"figure {k!r} has no entry in the goals file" for k in figures if k not in goals]
    problems += [f"goals entry {k!r} ({g.kind}) has no figure in this run" for k, g in goals.items()
                 if g.kind != "pending" and k not in figures]
    return problems
