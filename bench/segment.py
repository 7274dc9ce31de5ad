#!/usr/bin/python3
"""Whole segments of watches, for bench/run: for each SIZE, a private lab of SIZE hosts on one
bridge (a "switch" namespace holding the bridge and one port per host), 198.18.16.0/22, each host
running `plugcheck-cli --watch INTERVAL --textfile FILE` (its lines thrown away). Measured per size:

  - settling: from the last watch's start until every host's metrics say its link is up
    (`plugcheck_link_up`), it hears every other host (`plugcheck_peers`) and is heard by every
    other host (`plugcheck_heard_by`), read from every file twice a second;
  - then, over MEASURE seconds: CPU per watch (user + system from /proc/PID/stat), RSS per watch
    (VmRSS at the end), the bytes that entered the switch from the hosts per interval (the sum of
    the ports' rx_bytes), and the hosts whose counts were not SIZE - 1 at the end.

Usage: segment.py OUT.json PLUGCHECK_CLI [--sizes 100,250] [--interval 2] [--measure 60] [--verify]
--verify exits 1 unless every size settled and stayed exact (no timing is judged).
Needs root (the lab). Nothing is sent outside the lab's namespaces: every namespace is checked
to be another than this machine's own before a watch starts in it."""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

SAMPLE = re.compile(r'^(plugcheck_peers|plugcheck_heard_by|plugcheck_link_up)\{[^}]*\} (\S+)$', re.M)
COUNTS = ("plugcheck_peers", "plugcheck_heard_by", "plugcheck_link_up")
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def log(*args):
    print("segment:", *args, file=sys.stderr, flush=True)


def own_namespace():
    """This machine's network namespace: PID 1's, or where that is out of reach (a sandbox), the
    one this process runs in (which the bench never leaves)."""
    try:
        return os.stat("/proc/1/ns/net").st_ino
    except OSError:
        return os.stat("/proc/self/ns/net").st_ino


def ip_batch(commands, netns=None):
    """Runs iproute2 commands through one `ip -batch` (hundreds of namespaces in seconds), in
    namespace `netns` when given."""
    subprocess.run(["ip", *(["-n", netns] if netns else []), "-batch", "-"], input="\n".join(commands) + "\n",
                   text=True, check=True)


def address(i):
    """Host i's address in 198.18.16.0/22 (i from 1 to 1022)."""
    n = (16 << 8) + i
    return f"198.18.{n >> 8}.{n & 255}"


class Segment:
    """SIZE hosts on one bridge; removed whole on close, also after a failure half-way."""

    def __init__(self, lab, size):
        self.lab, self.size = lab, size
        self.switch = f"{lab}-sw"
        self.hosts = [f"{lab}-h{i}" for i in range(1, size + 1)]
        try:
            self._build()
        except BaseException:
            self.close()
            raise

    def _build(self):
        ip_batch([f"netns add {ns}" for ns in [self.switch] + self.hosts])
        own = own_namespace()
        for ns in [self.switch] + self.hosts:
            if os.stat(f"/run/netns/{ns}").st_ino == own:
                raise SystemExit(f"segment: {ns} is this machine's own network namespace; refusing")
        # Both ends are made inside their namespaces, so parallel labs never share an interface name.
        ip_batch([f"link add eth0 netns {ns} type veth peer name p{i} netns {self.switch}"
                  for i, ns in enumerate(self.hosts, 1)])
        ip_batch(["link set lo up", "link add br0 type bridge", "link set br0 up"]
                 + [c for i in range(1, self.size + 1) for c in (f"link set p{i} master br0", f"link set p{i} up")],
                 self.switch)
        for i, ns in enumerate(self.hosts, 1):
            ip_batch(["link set lo up", f"addr add {address(i)}/22 dev eth0", "link set eth0 up",
                      "route add default dev eth0"], ns)

    def rx_bytes(self):
        """The bytes the switch's ports took in from the hosts so far."""
        out = subprocess.run(["ip", "-n", self.switch, "-s", "-j", "link", "show"], capture_output=True, text=True,
                             check=True).stdout
        return sum(link["stats64"]["rx"]["bytes"] for link in json.loads(out) if link["ifname"].startswith("p"))

    def close(self):
        ip_batch([f"netns delete {ns}" for ns in [self.switch] + self.hosts
                  if os.path.exists(f"/run/netns/{ns}")])


def counts(path):
    """(peers, heard_by, link_up) of a metrics file; None for one it does not hold (yet)."""
    try:
        with open(path) as f:
            found = dict(SAMPLE.findall(f.read()))
    except OSError:
        found = {}
    return tuple(int(float(found[k])) if k in found else None for k in COUNTS)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def rss_kib(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 1024


def run_size(cli, size, interval, measure, work):
    lab = f"seg{os.getpid()}n{size}"
    log(f"{size} hosts: building {lab}")
    segment = Segment(lab, size)
    watches = []
    try:
        files = [os.path.join(work, f"{lab}-{i}.prom") for i in range(1, size + 1)]
        for ns, path in zip(segment.hosts, files):
            watches.append(subprocess.Popen(
                ["ip", "netns", "exec", ns, cli, "--watch", str(interval), "--textfile", path],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        started = time.monotonic()
        log(f"{size} hosts: {size} watches started; waiting for every count to be {size - 1}")
        settled = None
        deadline = started + max(120, 20 * interval)
        while time.monotonic() < deadline:
            if all(c == (size - 1, size - 1, 1) for c in map(counts, files)):
                settled = time.monotonic() - started
                break
            if any(w.poll() is not None for w in watches):
                raise SystemExit("segment: a watch ended before the segment settled")
            time.sleep(0.5)
        log(f"{size} hosts: settled after {settled} s" if settled is not None else f"{size} hosts: never settled")
        ticks0 = [cpu_ticks(w.pid) for w in watches]
        bytes0, t0 = segment.rx_bytes(), time.monotonic()
        time.sleep(measure)
        ticks1 = [cpu_ticks(w.pid) for w in watches]
        bytes1, t1 = segment.rx_bytes(), time.monotonic()
        rss = [rss_kib(w.pid) for w in watches]
        final = [counts(p) for p in files]
        wrong = sum(1 for c in final if c != (size - 1, size - 1, 1))
        elapsed = t1 - t0
        return {
            "size": size, "interval_s": interval, "settled_s": settled, "measure_s": elapsed,
            "cpu_percent": [100.0 * (b - a) / TICK / elapsed for a, b in zip(ticks0, ticks1)],
            "rss_kib": rss,
            "bytes_per_interval": (bytes1 - bytes0) * interval / elapsed,
            "hosts_not_exact": wrong,
            "counts_seen": sorted({str(c) for c in final})[:5],
        }
    finally:
        for w in watches:
            if w.poll() is None:
                w.send_signal(signal.SIGTERM)
        for w in watches:
            try:
                w.wait(timeout=15)
            except subprocess.TimeoutExpired:
                w.kill()
                w.wait()
        segment.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("cli")
    p.add_argument("--sizes", default="100,250")
    p.add_argument("--interval", type=float, default=2)
    p.add_argument("--measure", type=float, default=60)
    p.add_argument("--verify", action="store_true")
    a = p.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("segment: run as root (it builds network labs)")
    cli = os.path.abspath(a.cli)
    runs = []
    with tempfile.TemporaryDirectory(prefix="plugcheck-segment-") as work:
        for size in (int(s) for s in a.sizes.split(",")):
            runs.append(run_size(cli, size, a.interval, a.measure, work))
    with open(a.out, "w") as f:
        json.dump({"runs": runs}, f, indent=1)
    if a.verify and any(r["settled_s"] is None or r["hosts_not_exact"] for r in runs):
        for r in runs:
            log(f"{r['size']} hosts: settled {r['settled_s']}, not exact at the end {r['hosts_not_exact']}, "
                f"counts {r['counts_seen']}")
        sys.exit(1)


if __name__ == "__main__":
    main()
