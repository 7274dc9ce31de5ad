"""The soak's reader: what it takes for a whole metrics file and what for a torn one."""
import unittest

import soak

WHOLE = """# HELP plugcheck_link_up Whether the last check heard its echo (Plug).
# TYPE plugcheck_link_up gauge
plugcheck_link_up{interface="eth0",network="198.51.100.0/24"} 1
# HELP plugcheck_checks_total Checks this watch has run, by status.
# TYPE plugcheck_checks_total counter
plugcheck_checks_total{interface="eth0",network="198.51.100.0/24",status="plug"} 5
plugcheck_checks_total{interface="eth0",network="198.51.100.0/24",status="no_echo"} 0
plugcheck_checks_total{interface="eth0",network="198.51.100.0/24",status="not_sent"} 2
# HELP plugcheck_checks_skipped_total Checks this watch skipped.
# TYPE plugcheck_checks_skipped_total counter
plugcheck_checks_skipped_total 1
# HELP plugcheck_echo_seconds How long the last check's echo took; NaN when it heard none.
# TYPE plugcheck_echo_seconds gauge
plugcheck_echo_seconds{interface="eth0",network="198.51.100.0/24"} NaN
# HELP plugcheck_last_check_timestamp_seconds When the last check ended, in Unix time.
# TYPE plugcheck_last_check_timestamp_seconds gauge
plugcheck_last_check_timestamp_seconds 1797359405.123
"""


class ParseTest(unittest.TestCase):
    def test_a_whole_file_gives_its_samples_and_its_accounting(self):
        samples = soak.parse(WHOLE)
        self.assertEqual(samples['plugcheck_link_up{interface="eth0",network="198.51.100.0/24"}'], 1)
        self.assertEqual(soak.accounted(samples), (7, 1))

    def test_torn_or_foreign_files_are_refused(self):
        lines = WHOLE.splitlines(keepends=True)
        cases = {
            "empty": "",
            "cut inside the last line": WHOLE[:-5],
            "cut at a line end": "".join(lines[:-3]),
            "a label value cut short": WHOLE.replace('network="198.51.100.0/24"} 1', 'network="198.51} 1', 1),
            "a line of another file glued on": "".join(lines[:7]) + "plugcheck_li" + "".join(lines[7:]),
            "a sample before its TYPE": "plugcheck_link_up{interface=\"eth0\",network=\"198.51.100.0/24\"} 1\n" + WHOLE,
            "a value that is no number": WHOLE.replace("} 1\n", "} one\n", 1),
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    soak.parse(text)


if __name__ == "__main__":
    unittest.main()
