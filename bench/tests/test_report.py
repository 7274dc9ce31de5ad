"""The report's table and its figures, from a small fixed run."""
import copy
import os
import tempfile
import unittest

import goals
import report
import table
from sampling import Summary
from table import Figure

GOALS = goals.load(os.path.join(os.path.dirname(__file__), "..", "goals.toml"))


def process_runs(mapped, rss, exit_code=0):
    return [{"start_to_mapped_s": m, "peak_rss_kib": r, "port_free_ms": 2.0, "exit_code": exit_code}
            for m, r in zip(mapped, rss)]


def run(cli_exit, arping_exit, cli_ms, arping_ms):
    return {"cli": {"wall_ms": cli_ms, "cpu_ms": 1.0, "exit": cli_exit},
            "arping": {"wall_ms": arping_ms, "cpu_ms": 0.5, "exit": arping_exit}}


# One small run with every kind of data bench/run collects.
DATA = {
    "meta": {"date": "2026-01-01 00:00", "commit": "abc1234", "exe_bytes": 390 * 1024, "cli_exe_bytes": 700 * 1024},
    "handover": [{"window": {"latency_us": [30, 31, 40, 250], "lost": 1, "flood_per_s": 700, "timer_gap_flood_ms": 12,
                             "timer_gap_quiet_ms": 10},
                  "raw": {"latency_us": [10, 12, 14, 50], "lost": 0, "flood_per_s": 1000}}] * 2,
    "checks": {"plug_ms": [1004.0, None, 1003.0], "baseline_ms": [1002.0, 1002.0, 1001.0],
               "unplug_ms": [0.3, 0.4, 0.3], "plug_cpu_ms": [2.0, None, 2.5]},
    "processes": {
        "linux": {"plugcheck": process_runs([0.101, 0.102], [2020, 2040]),
                  "bare_qt": process_runs([0.100, 0.100], [2000, 2000]),
                  "middle_qt": process_runs([0.100, 0.101], [2010, 2010])},
        "wine": {"plugcheck_exe": process_runs([1.1, 1.2], [50000, 51000], exit_code=1),
                 "bare_win32": process_runs([1.0, 1.0], [46000, 46000])},
        "idle": {"plugcheck": 0, "bare_qt": 0, "plugcheck_exe": 3},
    },
    "cli": {"up": [run(0, 0, 5.0, 8.0), run(1, 0, 1000.0, 8.0)],
            "out": [{"cli": run(2, 1, 4.0, 0)["cli"]}, {"cli": run(2, 1, 4.2, 0)["cli"]}],
            # fewer slow runs than fast ones: each is set beside the cable-out answer of its index
            "arping_out": [{"wall_ms": 1010.0, "cpu_ms": 0.5, "exit": 1}],
            "floor": [{"cli_version": {"wall_ms": 3.0, "exit": 0}, "arping_version": {"wall_ms": 2.0, "exit": 0},
                       "true": {"wall_ms": 1.0, "exit": 0}}],
            "watch": [{"every_s": 10, "seconds": 30, "context_switches": 40, "rss_kib": 3072, "exit": 0}],
            "listen": [{"idle": {"rss_kib": 4096, "exit": 0}, "flooded": {"rss_kib": 8192, "exit": 0},
                        "flooded_sent": 1000}]},
    "sweep": {"seconds": 3, "runs": [{"rate": r, "sent": 1000, "handled": h, "sent_per_s": 1000, "checks": 2,
                                      "silent": 0, "wrong": 0, "timer_gap_ms": 11}
                                     for r, h in ((1000, 1000), (10000, 900), (100000, 100), (0, 3))]},
    "stress": {"handled": "3", "sent": "1000", "failures": 0},
    # 100 s of a watch: RSS grows 1 KiB a second after its first tenth, a descriptor is open for a
    # moment once, two of three pulls were reported.
    "soak": {"interval_s": 2, "checks_asked": 50, "rate_per_s": 70, "peak_rss_kib": 2600, "exit": 0,
             "file_left": False, "stderr_lines": 6,
             "samples": [[t, 2000 + max(0, t - 10), 7 if t == 50 else 6, 4] for t in range(101)],
             "reader": {"reads": 50000, "bad": 2, "before_first": 10, "examples": []},
             "traffic": {"limited_broadcast": 3500, "subnet_broadcast": 3400},
             "pulls": [[10, 14], [30, 34], [60, 64]], "changes": ["plug", "not_sent", "plug", "not_sent", "plug"],
             "end": {"elapsed_s": 101.3, "slots": 51, "run": 49, "skipped": 1, "unaccounted": 1}},
    # The rule group at two sizes, three evaluations each.
    "rules": {"interval_s": 5, "scrape_s": 15, "step_s": 15, "dense_s": 1800, "sparse_s": 1800, "segment": 50, "sizes": [
        {"hosts": hosts, "series": 20 * hosts, "samples": 3000 * hosts, "alerts": {"PlugcheckHostLost": hosts // 200},
         "evaluations": [{"group_ms": 2 * ms, "rules_ms": {"plugcheck:stale": ms / 5}} for ms in times],
         "head_after_s": 480,
         "head_evaluations": [{"group_ms": ms, "rules_ms": {"plugcheck:stale": ms / 10, "PlugcheckIsolated": ms / 5}}
                              for ms in times]}
        for hosts, times in ((1200, [130.0, 140.0, 120.0]), (10000, [900.0, 1100.0, 1000.0]))]},
    # Rounds of -A on 1, 2 and 8 links; the second round's 8-link check failed.
    "links": {"links": [1, 2, 8], "rounds": [
        {"links1": {"wall_ms": 1000.0, "cpu_ms": 4.0, "exit": 0},
         "links2": {"wall_ms": 1001.0, "cpu_ms": 4.5, "exit": 0},
         "links8": {"wall_ms": 1004.0, "cpu_ms": 7.5, "exit": 0}},
        {"links1": {"wall_ms": 1002.0, "cpu_ms": 4.2, "exit": 0},
         "links2": {"wall_ms": 1002.0, "cpu_ms": 4.6, "exit": 0},
         "links8": {"wall_ms": 1.0, "cpu_ms": 1.0, "exit": 2}}]},
    # Segments of 100 and 250 watches; the larger one settled with one host's count short at the end.
    "segment": {"runs": [
        {"size": n, "interval_s": 2, "settled_s": 9.5, "measure_s": 60.0, "cpu_percent": [0.3, 0.4, 0.5],
         "rss_kib": [2600, 2700, 2650], "bytes_per_interval": 1100.0 * n, "hosts_not_exact": int(n == 250),
         "counts_seen": ["(249, 249)"]} for n in (100, 250)]},
    "micro": {"benchmarks": [{"run_name": "BM_RecogniseEcho/0", "real_time": 9.8, "aggregate_name": "median"}]},
}


class FiguresTest(unittest.TestCase):
    def test_every_figure_of_a_full_run_has_its_entry_and_every_entry_its_figure(self):
        figures = report.figures_from(DATA)
        self.assertEqual(goals.check(GOALS, figures), [])
        self.assertEqual({k for k in GOALS if k not in figures}, {k for k in GOALS if GOALS[k].kind == "pending"})

    def test_wrong_exit_codes_count_as_failed(self):
        f = report.figures_from(DATA)
        self.assertEqual((f["cli_vs_arping_up"].summary.n, f["cli_vs_arping_up"].summary.failed), (1, 1))
        self.assertEqual(f["cli_vs_arping_up"].summary.point, 5.0 / 8.0)
        self.assertEqual(f["start_mapped_wine"].summary.failed, 2)
        self.assertEqual(f["press_plug"].summary.failed, 1)
        self.assertEqual(f["press_plug_ratio"].summary.failed, 1)
        self.assertEqual((f["links_wall_8"].summary.n, f["links_wall_8"].summary.failed), (1, 1))
        self.assertEqual(f["links_cpu_per_link"].summary.failed, 1)

    def test_figures_from_the_data(self):
        f = report.figures_from(DATA)
        cases = [  # key, point
            ("handover_p50_ratio", 35.5 / 13),
            ("press_plug", 1003.5),
            ("rss_linux", 1.015),
            ("exe_size", 390),
            ("cli_out_vs_up", 4.0 / 5.0),
            ("cli_vs_arping_out", 4.0 / 1010.0),
            ("cli_start_floor", 1.5),
            ("listen_rss_flooded", 4.0),
            ("flood_sweep_10k", 90.0),
            ("stress_flood", 0.3),
            ("idle_wakeups_wine", 3),
            ("watch_wakeups", 80),
            ("watch_rss", 3),
            ("soak_rss_slope", 3600),
            ("soak_fd_slope", 0),
            ("soak_thread_slope", 0),
            ("soak_torn_reads", 2),
            ("soak_slots_unaccounted", 1),
            ("soak_pulls_missed", 1),
            ("links_wall_2", (1001.0 / 1000.0 + 1.0) / 2),
            ("links_wall_8", 1.004),
            ("links_cpu_per_link", 0.5),
            ("rules_eval_1200", 130.0),
            ("rules_eval_10000", 1000.0),
        ]
        for key, point in cases:
            with self.subTest(key):
                self.assertAlmostEqual(f[key].summary.point, point)
        self.assertEqual(f["handover_p99"].summary.n, 8)
        self.assertEqual(f["handover_p99"].summary.failed, 2)

    def test_a_run_missing_a_judged_figure_is_refused(self):
        data = copy.deepcopy(DATA)
        del data["cli"]
        with tempfile.TemporaryDirectory() as docs:
            with self.assertRaisesRegex(SystemExit, "cli_vs_arping_up"):
                report.write(data, GOALS, docs)


class TableTest(unittest.TestCase):
    def test_a_row_shows_n_failed_spread_interval_goal_and_verdict(self):
        s = Summary([1.0, 1.01, 1.03], 1.01, 1.0, 1.03, failed=2)
        self.assertEqual(table.row(GOALS["start_mapped_linux"], Figure(s, "x", "note")).split(" | ")[1:],
                         ["3", "**2**", "1.010x (1.000x - 1.030x)", "1.010x [1.000x, 1.030x]", "<= 1.02x", "undecided |"])

    def test_numbers_by_unit(self):
        cases = [(1.005, "x", "1.005x"), (1, "x", "1.000x"), (0.01234, "x", "0.01234x"), (216.4, "µs", "216 µs"),
                 (13.52, "ms", "13.5 ms"), (0.2981, "ms", "0.298 ms"), (None, "ms", "n/a"), (3, "", "3"),
                 (0.325, "%", "0.325 %")]
        for value, unit, text in cases:
            with self.subTest(value=value, unit=unit):
                self.assertEqual(table.number(value, unit), text)

    def test_pending_entries_get_a_row_with_or_without_a_figure(self):
        pending = goals.parse('[later]\nmetric = "watch RSS"\nkind = "pending"\nwaits_for = "the watch"\n'
                              '[shown]\nmetric = "listen RSS"\nkind = "pending"\ncompare = "<="\nthreshold = 5\n'
                              'unit = "MiB"\nwaits_for = "the bounded listen"\n')
        lines = table.rows(pending, {"shown": Figure(Summary([9.0]), "MiB")})
        self.assertEqual(lines[1], "| watch RSS | - | - | not measured yet | - | pending: the watch | pending |")
        self.assertEqual(lines[2], "| listen RSS | 1 | 0 | 9 MiB (9 MiB - 9 MiB) | 9 MiB [9 MiB, 9 MiB] | "
                                   "<= 5 MiB (pending: the bounded listen) | pending |")

    def test_tally_counts_goals_only(self):
        figures = {"exe_size": Figure(Summary([390]), "KiB"), "cli_exe_size": Figure(Summary([700]), "KiB"),
                   "handover_p999": Figure(Summary([500]), "µs")}
        self.assertEqual(table.tally(GOALS, figures), {"met": 1, "missed": 1, "undecided": 0})


if __name__ == "__main__":
    unittest.main()
