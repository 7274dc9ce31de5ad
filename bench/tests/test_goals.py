"""The goals file: what it accepts, what it refuses, and the verdict from an interval."""
import os
import unittest

import goals
from sampling import Summary

GOAL = """
[start]
metric = "start -> mapped"
kind = "goal"
compare = "<="
threshold = 1.02
unit = "x"
reason = "why"
"""


def interval(low, high):
    return Summary([low, high], (low + high) / 2, low, high)


class ParseTest(unittest.TestCase):
    def test_a_goal_an_entry_shown_only_and_a_pending_one(self):
        g = goals.parse(GOAL + """
[flood]
metric = "flood"
kind = "report-only"
reason = "for scale"
[watch]
metric = "watch RSS"
kind = "pending"
waits_for = "the watch"
""")
        self.assertEqual([k.kind for k in g.values()], ["goal", "report-only", "pending"])
        self.assertEqual(g["start"].text(), "<= 1.02x")
        self.assertEqual(g["watch"].text(), "pending: the watch")

    def test_refuses_entries_that_cannot_be_judged(self):
        cases = {
            "no metric": '[a]\nkind = "report-only"\nreason = "r"\n',
            "kind must be": '[a]\nmetric = "m"\nkind = "goal-ish"\n',
            "compare must be": '[a]\nmetric = "m"\nkind = "goal"\ncompare = "<"\nthreshold = 1\nreason = "r"\n',
            "threshold must be a number": '[a]\nmetric = "m"\nkind = "goal"\ncompare = "<="\nthreshold = "1"\nreason = "r"\n',
            "needs a reason": '[a]\nmetric = "m"\nkind = "goal"\ncompare = "<="\nthreshold = 1\n',
            "needs waits_for": '[a]\nmetric = "m"\nkind = "pending"\n',
            "not TOML": '[a\n',
            "is not a table": 'a = 1\n',
        }
        for message, text in cases.items():
            with self.subTest(message):
                with self.assertRaisesRegex(goals.GoalsError, message):
                    goals.parse(text)

    def test_the_projects_goals_file_reads(self):
        g = goals.load(os.path.join(os.path.dirname(__file__), "..", "goals.toml"))
        self.assertEqual(g["handover_p99"].threshold, 200)
        self.assertEqual(g["watch_rss"].kind, "report-only")


class VerdictTest(unittest.TestCase):
    def test_the_whole_interval_decides(self):
        at_most = goals.parse(GOAL)["start"]
        at_least = goals.parse(GOAL.replace('"<="', '">="'))["start"]
        cases = [  # goal, low, high, verdict
            (at_most, 1.00, 1.02, "met"),
            (at_most, 1.01, 1.03, "undecided"),
            (at_most, 1.021, 1.1, "missed"),
            (at_least, 1.02, 1.5, "met"),
            (at_least, 1.0, 1.03, "undecided"),
            (at_least, 0.5, 1.019, "missed"),
        ]
        for goal, low, high, verdict in cases:
            with self.subTest(compare=goal.compare, low=low, high=high):
                self.assertEqual(goal.verdict(interval(low, high)), verdict)

    def test_no_value_is_undecided(self):
        self.assertEqual(goals.parse(GOAL)["start"].verdict(Summary([])), "undecided")


class CheckTest(unittest.TestCase):
    def test_every_figure_needs_an_entry_and_every_judged_entry_a_figure(self):
        g = goals.parse(GOAL + '[watch]\nmetric = "w"\nkind = "pending"\nwaits_for = "the watch"\n'
                        '[flood]\nmetric = "f"\nkind = "report-only"\nreason = "r"\n')
        self.assertEqual(goals.check(g, {"start": 1, "flood": 1}), [])
        self.assertEqual(goals.check(g, {"start": 1, "flood": 1, "watch": 1}), [])
        self.assertEqual(goals.check(g, {"start": 1, "flood": 1, "extra": 1}),
                         ["figure 'extra' has no entry in the goals file"])
        self.assertEqual(goals.check(g, {"flood": 1}), ["goals entry 'start' (goal) has no figure in this run"])


if __name__ == "__main__":
    unittest.main()
