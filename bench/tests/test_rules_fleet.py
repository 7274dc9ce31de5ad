"""The synthetic fleet of the rules' cost: what it says about each fault is what the census of
such a fleet would say, so that the rules have the work a real fleet would give them."""
import unittest

import rules_fleet

END = 1767225600


def samples(fleet, part="dense"):
    """The fleet's last samples: {(name, labels): value} at the day's end."""
    lines = []
    rules_fleet.openmetrics(fleet, rules_fleet.times(END, part), END - rules_fleet.FAULT_LEAD, lines.append)
    text = "".join(lines)
    last = {}
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        series, value, t = line.rsplit(" ", 2)
        if int(t) == END:
            last[series] = value
    return text, last


class FleetTest(unittest.TestCase):
    def setUp(self):
        self.fleet = rules_fleet.Fleet(400)
        self.text, self.last = samples(self.fleet)

    def value(self, name, instance, interface="eth0", **labels):
        hits = [v for k, v in self.last.items() if k.startswith(name + "{") and f'instance="{instance}"' in k
                and (f'interface="{interface}"' in k or "interface" not in k)
                and all(f'{n}="{v}"' in k for n, v in labels.items())]
        return hits[0] if len(hits) == 1 else hits

    def test_the_text_is_openmetrics_with_one_family_each_and_an_end(self):
        self.assertTrue(self.text.endswith("# EOF\n"))
        families = [line.split()[2] for line in self.text.splitlines() if line.startswith("# TYPE")]
        self.assertEqual(len(families), len(set(families)))

    def test_each_fault_reads_as_the_census_would(self):
        f = self.fleet
        down, moved, oneway = 7, 13, 29
        self.assertEqual([f.fault(i) for i in (down, moved, oneway, 0)], ["down", "moved", "one-way", None])
        # the down host: its scrape fails, its own series end, its segment-mates lost it
        self.assertEqual(self.value("up", f.instance(down)), "0")
        self.assertEqual(self.value("plugcheck_peers", f.instance(down)), [])
        mate = f.instance(1)
        for lost in (down, moved, oneway):
            self.assertEqual(self.value("plugcheck_lost_peer", mate, address=f.address(lost)), "1")
        self.assertEqual(self.value("plugcheck_lost_peers", mate), "3")
        self.assertEqual(self.value("plugcheck_peers_own_network", mate), str(rules_fleet.SEGMENT - 1 - 3))
        # the moved host hears only the segment it landed in, which hears it as a stranger
        self.assertEqual(self.value("plugcheck_peers_own_network", f.instance(moved)), "0")
        landed = f.instance(f.landing(moved) * rules_fleet.SEGMENT)
        self.assertEqual(self.value("plugcheck_stranger", landed, address=f.address(moved)), "1")
        self.assertEqual(self.value("plugcheck_peers_other_networks", landed), "1")
        # nobody hears the one-way host, which hears the others
        self.assertEqual(self.value("plugcheck_heard_by", f.instance(oneway)), "0")
        self.assertEqual(self.value("plugcheck_census_senders", f.instance(oneway)), str(rules_fleet.SEGMENT - 1 - 2))

    def test_the_same_networks_at_two_sites(self):
        f = self.fleet
        a, b = 0, rules_fleet.SEGMENT
        self.assertEqual(f.address(a), f.address(b))
        self.assertNotEqual(f.site(a), f.site(b))

    def test_the_day_before_the_faults_is_healthy(self):
        _, last = samples(self.fleet, "sparse")
        self.assertFalse([k for k in last if k.startswith(("plugcheck_lost_peer{", "plugcheck_stranger{"))])
        self.assertEqual(max(rules_fleet.times(END, "sparse")), END - rules_fleet.DENSE - rules_fleet.SPARSE)


if __name__ == "__main__":
    unittest.main()
