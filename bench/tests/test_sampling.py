"""Percentiles, paired ratios and bootstrap intervals on small fixed inputs."""
import math
import unittest

import sampling


class PercentileTest(unittest.TestCase):
    def test_interpolates_between_order_statistics(self):
        cases = [  # values, p, expected
            ([5], 99, 5),
            ([1, 2, 3, 4], 50, 2.5),
            ([4, 1, 3, 2], 0, 1),
            ([4, 1, 3, 2], 100, 4),
            (list(range(101)), 99, 99),
            (list(range(11)), 95, 9.5),
        ]
        for vs, p, expected in cases:
            with self.subTest(values=vs, p=p):
                self.assertAlmostEqual(sampling.percentile(vs, p), expected)

    def test_empty_is_nan(self):
        self.assertTrue(math.isnan(sampling.percentile([], 50)))


class RatioTest(unittest.TestCase):
    def test_pairs_are_divided_in_order_and_incomplete_pairs_count_as_failed(self):
        s = sampling.ratio_summary([10, 22, None, 9], [5, 11, 4, 3])
        self.assertEqual(s.values, [2.0, 2.0, 3.0])
        self.assertEqual(s.failed, 1)
        self.assertEqual(s.point, 2.0)

    def test_a_zero_or_missing_baseline_fails_the_pair(self):
        s = sampling.ratio_summary([1, 2, 3], [0, None])
        self.assertEqual((s.n, s.failed), (0, 3))
        self.assertTrue(math.isnan(s.point))


class BootstrapTest(unittest.TestCase):
    def test_interval_contains_the_median_and_lies_within_the_data(self):
        vs = [1.0, 1.2, 0.9, 1.1, 1.05, 0.95, 1.3, 1.0]
        s = sampling.median_summary(vs)
        self.assertLessEqual(s.low, s.point)
        self.assertLessEqual(s.point, s.high)
        self.assertGreaterEqual(s.low, min(vs))
        self.assertLessEqual(s.high, max(vs))
        self.assertLess(s.low, s.high)

    def test_same_data_same_interval(self):
        vs = [3, 1, 4, 1, 5, 9, 2, 6]
        self.assertEqual(sampling.bootstrap(vs, sampling.median), sampling.bootstrap(vs, sampling.median))

    def test_constant_data_has_no_width(self):
        self.assertEqual(sampling.bootstrap([7, 7, 7], sampling.median), (7, 7))

    def test_one_value_is_its_own_interval(self):
        s = sampling.median_summary([4.5])
        self.assertEqual((s.low, s.point, s.high), (4.5, 4.5, 4.5))


class PooledTailTest(unittest.TestCase):
    def test_point_is_the_pooled_percentile(self):
        runs = [list(range(0, 100)), list(range(100, 200))]
        s = sampling.pooled_tail(runs, 50)
        self.assertAlmostEqual(s.point, 99.5)
        self.assertEqual(s.n, 200)

    def test_a_run_slow_throughout_widens_the_interval(self):
        # Three runs of the same fast values and one slow one: resampling whole runs sees the
        # slow run's weight vary, so the p99's interval reaches from the fast tail to the slow.
        fast = [10.0] * 99 + [20.0]
        slow = [100.0] * 100
        s = sampling.pooled_tail([fast, fast, fast, slow], 99)
        self.assertLessEqual(s.low, 20.0)
        self.assertEqual(s.high, 100.0)

    def test_empty_runs_are_ignored(self):
        s = sampling.pooled_tail([[], [1, 2, 3]], 50)
        self.assertEqual((s.n, s.point), (3, 2))


class TrendTest(unittest.TestCase):
    def test_window_medians_leave_out_single_samples_off_the_trend(self):
        times = [0, 1, 2, 3, 4, 5, 6, 7, 8]
        values = [6, 6, 9, 6, 6, 6, 7, 7, 7]  # one descriptor open for a moment, then one more for good
        self.assertEqual(sampling.window_medians(times, values, 3), ([1, 4, 7], [6, 6, 7]))

    def test_slope_of_a_line_and_of_too_few_points(self):
        self.assertAlmostEqual(sampling.slope([0, 1, 2, 3], [5, 7, 9, 11]), 2.0)
        self.assertTrue(math.isnan(sampling.slope([1], [1])))
        self.assertTrue(math.isnan(sampling.slope([2, 2], [1, 3])))

    def test_a_flat_series_has_a_zero_slope_with_no_width(self):
        s = sampling.slope_summary([30, 90, 150, 210], [8, 8, 8, 8], per=3600)
        self.assertEqual((s.low, s.point, s.high), (0, 0, 0))
        self.assertEqual(s.values, [0, 0, 0])

    def test_growth_shows_in_the_point_and_the_whole_interval(self):
        # 4 KiB a minute with page-sized jitter: 240 KiB an hour, the interval all above zero.
        times = [60.0 * i for i in range(10)]
        values = [2000 + 4 * i + (4 if i % 3 == 0 else 0) for i in range(10)]
        s = sampling.slope_summary(times, values, per=3600)
        self.assertAlmostEqual(s.point, 240, delta=20)
        self.assertGreater(s.low, 0)
        self.assertLessEqual(s.low, s.point)
        self.assertLessEqual(s.point, s.high)
        self.assertEqual(s.n, 9)  # the slopes from each point to the next

    def test_same_points_same_interval(self):
        times, values = [0, 1, 2, 3, 4], [1, 3, 2, 5, 4]
        a, b = sampling.slope_summary(times, values), sampling.slope_summary(times, values)
        self.assertEqual((a.low, a.high), (b.low, b.high))


class CcdfTest(unittest.TestCase):
    def test_fraction_at_or_above_each_value(self):
        self.assertEqual(sampling.ccdf([3, 1, 2, 4]), [(1, 1.0), (2, 0.75), (3, 0.5), (4, 0.25)])


if __name__ == "__main__":
    unittest.main()
