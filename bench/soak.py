#!/usr/bin/python3
"""A watch left running under load, for bench/run: `plugcheck-cli --watch INTERVAL --format ndjson
--textfile FILE` in host a of a private lab (scripts/lab) for CHECKS slots of the interval, while

  - host b sends datagrams of random sizes 0..9000 bytes, at random moments (RATE a second on
    average), each to 255.255.255.255 or to the subnet's broadcast 198.51.100.255;
  - the cable is pulled every few checks (2 to 5 intervals in, then 1.5 to 2.5 intervals out);
  - a reader in a process of its own reads and parses the metrics file as fast as it can.

Sampled once a second: the watch's RSS, open descriptors and threads. At the end: the checks run
and skipped against the slots of the elapsed time, read at a moment between two checks; the
reads that were torn, unparsable or went back in time; the cable pulls the watch reported.

Usage: soak.py OUT.json PLUGCHECK_CLI [--checks N] [--interval S] [--rate R] [--verify]
--verify judges the counts (not the slopes: a short run says nothing of them) by bench/goals.toml
and exits 1 when one is missed; ctest runs a short soak so (label stress).
Needs root (the lab)."""
import argparse
import json
import multiprocessing
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

from cli_processes import set_link

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "scripts", "lab")

# Host b's traffic: until SIGTERM, datagrams of random sizes at exponential gaps (RATE a second on
# average), to either broadcast address; prints how many went out to each. A send that fails
# (b's end of the cable is down) is not counted.
TRAFFIC = """
import os, random, signal, socket, sys, time
rate, seed = float(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
sent = {"255.255.255.255": 0, "198.51.100.255": 0}
running = True
def stop(*_):
    global running
    running = False
signal.signal(signal.SIGTERM, stop)
while running:
    time.sleep(rng.expovariate(rate))
    to = rng.choice(list(sent))
    try:
        s.sendto(os.urandom(rng.randint(0, 9000)), (to, 4000))
        sent[to] += 1
    except OSError:
        pass
print(sent["255.255.255.255"], sent["198.51.100.255"], flush=True)
"""

SAMPLE = re.compile(r'([a-z_]+)(\{(?:[a-z_]+="[^"\\]*",?)+\})? (\S+)')
# What every whole file holds (the link's series carry its interface and network): a file without
# one of them was cut short.
REQUIRED = tuple(re.compile(r) for r in (
    r'plugcheck_link_up\{interface="[^"]+",network="[^"]+"\}',
    *(r'plugcheck_checks_total\{[^}]*status="%s"\}' % s for s in ("plug", "no_echo", "not_sent")),
    r'plugcheck_checks_skipped_total', r'plugcheck_last_check_timestamp_seconds'))


def log(*args):
    print("soak:", *args, file=sys.stderr, flush=True)


def parse(text):
    """The samples of one metrics file ("name{labels}" -> float); ValueError when it is not a whole
    file in the text exposition format: a line that is neither a comment nor a sample, a sample
    whose family was not declared, a value that is no number, a missing line end or sample."""
    if not text.endswith("\n"):
        raise ValueError("no line end at the end")
    declared, samples = set(), {}
    for line in text[:-1].split("\n"):
        if line.startswith("# HELP "):
            continue
        if line.startswith("# TYPE "):
            name, kind = line[7:].split(" ")
            if kind not in ("gauge", "counter"):
                raise ValueError(f"type {kind!r}")
            declared.add(name)
            continue
        m = SAMPLE.fullmatch(line)
        if not m or m.group(1) not in declared:
            raise ValueError(f"line {line[:60]!r}")
        samples[m.group(1) + (m.group(2) or "")] = float(m.group(3))
    missing = [r.pattern for r in REQUIRED if not any(r.fullmatch(k) for k in samples)]
    if missing:
        raise ValueError(f"missing {missing[0]}")
    return samples


def accounted(samples):
    """Checks run and checks skipped, as one file says."""
    run = sum(v for k, v in samples.items() if k.startswith("plugcheck_checks_total{"))
    return int(run), int(samples["plugcheck_checks_skipped_total"])


def read_samples(path):
    try:
        with open(path) as f:
            return parse(f.read())
    except (FileNotFoundError, ValueError):
        return None


def reader(path, stop, results):
    """Reads and parses the file as fast as it can until `stop` is set. A read is bad when it is
    torn or unparsable, when its checks went back (an older file after a newer one), or when the
    file is gone after it was first there (a scrape would find no metrics)."""
    reads = bad = before_first = 0
    seen, last = False, -1
    examples = []
    while not stop.is_set():
        try:
            with open(path) as f:
                text = f.read()
            seen = True
        except FileNotFoundError:
            if not seen:
                before_first += 1
                continue
            text = None
        reads += 1
        try:
            if text is None:
                raise ValueError("the file was gone")
            run, skipped = accounted(parse(text))
            if run + skipped < last:
                raise ValueError(f"went back from {last} to {run + skipped}")
            last = run + skipped
        except ValueError as e:
            bad += 1
            if len(examples) < 3:
                examples.append(f"{e}: {(text or '')[-120:]!r}")
    results.put({"reads": reads, "bad": bad, "before_first": before_first, "examples": examples})


def process_sample(pid):
    """RSS (KiB), open descriptors and threads of a running process."""
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f)
    return int(status["VmRSS"].split()[0]), len(os.listdir(f"/proc/{pid}/fd")), int(status["Threads"])


class Soak:
    def __init__(self, cli, checks, interval, rate, work):
        self.cli, self.checks, self.interval, self.rate = cli, checks, interval, rate
        self.lab = f"soak{os.getpid()}"
        self.prom = os.path.join(work, "plugcheck.prom")
        self.out_path, self.err_path = os.path.join(work, "out"), os.path.join(work, "err")
        self.samples, self.pulls = [], []
        self.rng = random.Random(4000)

    def elapsed(self):
        return time.monotonic() - self.start

    def sample(self):
        rss, fds, threads = process_sample(self.watch.pid)
        self.samples.append([round(self.elapsed(), 3), rss, fds, threads])

    def wait(self, until):
        """Samples the watch once a second until `until` (seconds into the soak)."""
        while True:
            if self.watch.poll() is not None:
                raise RuntimeError(f"the watch ended early with {self.watch.returncode}")
            if not self.samples or self.elapsed() >= self.samples[-1][0] + 1.0:
                self.sample()
            left = until - self.elapsed()
            if left <= 0:
                return
            time.sleep(min(left, 0.05))

    def pull_cables(self, until):
        """Up 2 to 5 intervals, out 1.5 to 2.5, until `until`; ends plugged in for at least 1.5
        intervals. Out for longer than an interval, a check sees each pull; up for longer than two,
        a check sees the link back."""
        while True:
            up_until = self.elapsed() + self.rng.uniform(2, 5) * self.interval
            if up_until + (2.5 + 1.5) * self.interval > until:
                break
            self.wait(up_until)
            out_at = self.elapsed()
            set_link(self.lab, False)
            self.wait(self.elapsed() + self.rng.uniform(1.5, 2.5) * self.interval)
            set_link(self.lab, True)
            self.pulls.append([round(out_at, 3), round(self.elapsed(), 3)])
        self.wait(until)

    def account(self, tries=5):
        """Checks run and skipped against the slots begun, read between two checks: while the
        check of the current slot is written (past 55 % of the slot) and the next has not begun
        (before 95 %). A slot whose check was late may look short by one for a moment, so up to
        `tries` slots are read; a slot lost stays lost in all of them."""
        result = None
        for _ in range(tries):
            slot = int(self.elapsed() // self.interval)
            begin, end = (slot + 0.55) * self.interval, (slot + 0.95) * self.interval
            self.wait(begin)
            while self.elapsed() < end:
                samples = read_samples(self.prom)
                at = self.elapsed()
                if samples and begin <= at < end:
                    run, skipped = accounted(samples)
                    result = {"elapsed_s": round(at, 3), "slots": slot + 1, "run": run, "skipped": skipped,
                              "unaccounted": slot + 1 - run - skipped}
                    if result["unaccounted"] == 0:
                        return result
                time.sleep(0.02)
            self.wait((slot + 1) * self.interval)
        return result

    def run(self):
        out, err = open(self.out_path, "w"), open(self.err_path, "w")
        subprocess.run(["bash", LAB, "up", self.lab], check=True)
        traffic = stop = reader_process = None
        try:
            traffic = subprocess.Popen(["bash", LAB, "exec", self.lab, "b", sys.executable, "-c", TRAFFIC,
                                        str(self.rate), "9000"], stdout=subprocess.PIPE, text=True)
            stop, results = multiprocessing.Event(), multiprocessing.Queue()
            reader_process = multiprocessing.Process(target=reader, args=(self.prom, stop, results))
            reader_process.start()
            # scripts/lab exec ends in exec: the process started is the watch itself.
            self.start = time.monotonic()
            self.watch = subprocess.Popen(["bash", LAB, "exec", self.lab, "a", self.cli, "--watch", f"{self.interval:g}",
                                           "--format", "ndjson", "--textfile", self.prom], stdout=out, stderr=err)
            time.sleep(0.2)
            self.pull_cables(self.checks * self.interval)
            end = self.account()
            stop.set()
            reads = results.get(timeout=60)
            reader_process.join(10)
            self.sample()
            with open(f"/proc/{self.watch.pid}/status") as f:
                hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
            self.watch.send_signal(signal.SIGTERM)
            code = self.watch.wait(30)
            traffic.send_signal(signal.SIGTERM)
            limited, subnet = (int(n) for n in traffic.communicate(timeout=30)[0].split())
        finally:
            for p in (getattr(self, "watch", None), traffic):
                if p and p.poll() is None:
                    p.kill()
                    p.wait()
            if stop is not None:
                stop.set()
            if reader_process is not None and reader_process.is_alive():
                reader_process.kill()
            subprocess.run(["bash", LAB, "down", self.lab], check=False)
            out.close()
            err.close()
        with open(self.out_path) as f:
            changes = [json.loads(line)["status"] for line in f if line.strip()]
        with open(self.err_path) as f:
            errors = f.read()
        return {"interval_s": self.interval, "checks_asked": self.checks, "rate_per_s": self.rate,
                "samples": self.samples, "peak_rss_kib": hwm, "reader": reads,
                "traffic": {"limited_broadcast": limited, "subnet_broadcast": subnet},
                "pulls": self.pulls, "changes": changes, "end": end, "exit": code,
                "file_left": os.path.exists(self.prom), "stderr_lines": len(errors.splitlines())}


def verify(data):
    """The soak's counts judged by bench/goals.toml: the problems, empty when none."""
    import goals as goals_file
    import soak_report

    goals = goals_file.load(os.path.join(HERE, "goals.toml"))
    problems = [] if data["pulls"] else ["the run was too short for a cable pull"]
    if data["exit"] != 0 or data["file_left"]:
        problems.append(f"the watch ended with {data['exit']}, its file {'left' if data['file_left'] else 'removed'}")
    for key, figure in soak_report.figures(data).items():
        if key in soak_report.SLOPES:
            continue
        verdict = goals[key].verdict(figure.summary)
        if verdict not in ("met", "report-only"):
            problems.append(f"{key}: {figure.summary.point:g} ({figure.note}): {verdict}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("cli")
    parser.add_argument("--checks", type=int, default=300)
    parser.add_argument("--interval", type=float, default=2.0)
    parser.add_argument("--rate", type=float, default=70.0)
    parser.add_argument("--verify", action="store_true")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("soak.py: run as root (the network lab needs it)")
    with tempfile.TemporaryDirectory(prefix="plugcheck-soak-") as work:
        data = Soak(os.path.abspath(args.cli), args.checks, args.interval, args.rate, work).run()
    with open(args.out, "w") as f:
        json.dump(data, f)
    log(f"{data['end']}; reads {data['reader']}; {len(data['pulls'])} pulls, changes {len(data['changes'])}; "
        f"exit {data['exit']}")
    if args.verify:
        problems = verify(data)
        if problems:
            sys.exit("soak.py: " + "; ".join(problems))
        log("every count met its goal")


if __name__ == "__main__":
    main()
