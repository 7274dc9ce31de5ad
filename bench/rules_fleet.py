"""A synthetic fleet's plugcheck metrics over a day, in OpenMetrics text, for the rules' cost
(bench/rules_cost.py). Pure: it computes series and writes text, nothing else.

The fleet: hosts in segments of SEGMENT hosts, each segment a /24 at one of two sites, the two
sites using the same networks (so that every join has to tell them apart by `site`); every tenth
host has a second link on a storage network of its own (segments of 10). Each host has `up`, its
last check, its stale limit, its textfile collector's error gauge, and per link every gauge the
rules read. Faults, each in its own hosts, so that the rules that join on addresses have work:
  down     a host whose scrape fails (its series end, `up` 0) and whose segment lost it
  moved    a host whose port went into the next segment's VLAN: it hears only that segment,
           which hears it as a stranger, and its own segment lost it
  one-way  a host nobody hears: its segment lost it
A day is sampled every STEP seconds over its last DENSE seconds and every SPARSE seconds before
(two texts, so that the dense one, whose end must come just before the evaluations, is built
last): every rule reads at most the last 15 minutes, so what lies further back changes no
evaluation, only the size of the text."""

SEGMENT = 50
STORAGE_SEGMENT = 10
STEP = 15
DENSE = 1800
SPARSE = 1800
DAY = 86400
STALE_AFTER = 600  # the hosts stay fresh while the evaluations are timed after the day's end
FAULT_LEAD = 120   # the faults start this long before the day's end (the rules take them in within 5 minutes)
KINDS = {7: "down", 13: "moved", 29: "one-way"}  # host index modulo 200 -> fault


def times(end, part):
    """The sample times of one part of a day that ends at `end`, in whole seconds: "sparse" the
    day's first part (before its last DENSE seconds), "dense" its last DENSE seconds."""
    if part == "sparse":
        return list(range(end - DAY, end - DENSE, SPARSE))
    return list(range(end - DENSE, end + 1, STEP))


class Fleet:
    """Who is where: hosts 0..n-1 with their segments, addresses and faults."""

    def __init__(self, hosts):
        self.n = hosts
        self.segments = (hosts + SEGMENT - 1) // SEGMENT

    def fault(self, i):
        kind = KINDS.get(i % 200)
        return None if kind == "moved" and self.landing(i) is None else kind

    def instance(self, i):
        return f"h{i:05d}:9100"

    def site(self, i):
        return f"s{(i // SEGMENT) % 2}"

    def network(self, segment):
        k = segment // 2
        return f"10.{k // 256}.{k % 256}.0/24"

    def address(self, i):
        k = (i // SEGMENT) // 2
        return f"10.{k // 256}.{k % 256}.{i % SEGMENT + 1}"

    def members(self, segment):
        return range(segment * SEGMENT, min((segment + 1) * SEGMENT, self.n))

    def landing(self, i):
        """The segment a moved host's port went into: the next one at its site, if any."""
        s = i // SEGMENT + 2
        return s if s < self.segments else None

    def storage(self, i):
        """The storage link of every tenth host: (network, address, peers), or None."""
        if i % 10:
            return None
        k = i // (10 * STORAGE_SEGMENT)
        size = len(range(k * STORAGE_SEGMENT, min((k + 1) * STORAGE_SEGMENT, (self.n + 9) // 10)))
        net = f"172.{16 + k // 256}.{k % 256}"
        return f"{net}.0/24", f"{net}.{(i // 10) % STORAGE_SEGMENT + 1}", size - 1


def series(fleet):
    """Every series of the fleet: (name, labels, before, after), its value before the faults
    start and after; "t" is the sample's own time, None no sample."""
    f = fleet
    gone = {}       # segment -> addresses its hosts lost
    strangers = {}  # segment -> addresses its hosts hear from another network
    for i in range(f.n):
        if f.fault(i):
            gone.setdefault(i // SEGMENT, []).append(f.address(i))
        if f.fault(i) == "moved":
            strangers.setdefault(f.landing(i), []).append(f.address(i))
    out = []
    for i in range(f.n):
        kind, seg = f.fault(i), i // SEGMENT
        host = f'job="node",site="{f.site(i)}",instance="{f.instance(i)}"'
        last = None if kind == "down" else "same"
        out.append(("up", host, 1, 0 if kind == "down" else 1))
        for name, value in (("node_textfile_scrape_error", 0), ("plugcheck_last_check_timestamp_seconds", "t"),
                            ("plugcheck_stale_after_seconds", STALE_AFTER)):
            out.append((name, host, value, value if last else None))
        size = len(f.members(seg))
        links = [("eth0", f.network(seg), f.address(i), size - 1)]
        if f.storage(i):
            links.append(("eth1",) + f.storage(i))
        for iface, net, addr, peers in links:
            link = f'{host},interface="{iface}",network="{net}"'
            lost, heard_here = [], []
            before = {"peers": peers, "own": peers, "other": 0, "heard": peers, "senders": peers}
            after = dict(before)
            if iface == "eth0":
                if kind == "moved":
                    into = len(f.members(f.landing(i)))
                    lost = [f.address(j) for j in f.members(seg) if j != i]
                    after = {"peers": into, "own": 0, "other": into, "heard": into, "senders": into}
                else:
                    lost = [a for a in gone.get(seg, []) if a != addr]
                    heard_here = strangers.get(seg, [])
                    own = peers - len(lost)
                    after = {"peers": own + len(heard_here), "own": own, "other": len(heard_here),
                             "heard": 0 if kind == "one-way" else own + len(heard_here),
                             "senders": own + len(heard_here)}
            for name, key in (("plugcheck_peers", "peers"), ("plugcheck_peers_own_network", "own"),
                              ("plugcheck_peers_other_networks", "other"), ("plugcheck_heard_by", "heard"),
                              ("plugcheck_census_senders", "senders")):
                out.append((name, link, before[key], after[key] if last else None))
            for name, value in (("plugcheck_link_up", 1), ("plugcheck_census_full", 1), ("plugcheck_census_overflow", 0),
                                ("plugcheck_link_state_known", 1)):
                out.append((name, link, value, value if last else None))
            out.append(("plugcheck_lost_peers", link, 0, len(lost) if last else None))
            out.append(("plugcheck_link_info", f'{link},address="{addr}"', 1, 1 if last else None))
            if last:
                out += [("plugcheck_lost_peer", f'{link},address="{a}"', None, 1) for a in lost]
                out += [("plugcheck_stranger", f'{link},address="{a}"', None, 1) for a in heard_here]
    return out


def openmetrics(fleet, grid, fault_start, write):
    """Writes the fleet's samples at the times of `grid` through write(text), the faults from
    `fault_start` on; returns (series, samples)."""
    split = next((j for j, t in enumerate(grid) if t >= fault_start), len(grid))
    stamps = [f" {t}\n" for t in grid]
    own_time = [f"{t} {t}\n" for t in grid]
    by_name = {}
    for name, labels, before, after in series(fleet):
        by_name.setdefault(name, []).append((labels, before, after))
    count = samples = 0
    for name, members in by_name.items():
        write(f"# TYPE {name} gauge\n")
        for labels, before, after in members:
            prefix = f"{name}{{{labels}}} "
            parts = []
            for value, lo, hi in ((before, 0, split), (after, split, len(grid))):
                if value == "t":
                    parts += [prefix + s for s in own_time[lo:hi]]
                elif value is not None:
                    parts += [f"{prefix}{value}{s}" for s in stamps[lo:hi]]
            if parts:
                count += 1
                samples += len(parts)
                write("".join(parts))
    write("# EOF\n")
    return count, samples


class Exposition:
    """The fleet as its exporters show it now, after the faults, in the text format, for a
    Prometheus that scrapes it (honour_labels keeps each host's `job` and `instance`)."""

    def __init__(self, fleet):
        lines, self.clock = [], []
        for name, labels, _, after in series(fleet):
            if after == "t":
                self.clock.append(f"{name}{{{labels}}} ")
            elif after is not None:
                lines.append(f"{name}{{{labels}}} {after}\n")
        self.fixed = "".join(lines)

    def text(self, now):
        return self.fixed + "".join(f"{prefix}{now}\n" for prefix in self.clock)
