#!/usr/bin/python3
"""The alerting rules' cost, for bench/run: the shipped rule group evaluated by a real Prometheus
over a backfilled day of a synthetic fleet (bench/rules_fleet.py) at each size.

For each size: the day's OpenMetrics text, its blocks built by `promtool tsdb create-blocks-from
openmetrics` (the last part built last, ending shortly before Prometheus starts), then a
Prometheus server on 127.0.0.1 with the blocks and the rules file as the package ships it,
evaluating the group every 5 seconds and scraping the fleet's exporters every 15 (one target on
loopback, served from this process, with the fleet's figures as they are at the day's end). The
group's own evaluation time (`evaluationTime` in /api/v1/rules, which Prometheus measures around
the whole group) is read after each evaluation, twice over:
  blocks  in the first minute after the day's end (the first two evaluations left out: the rules
          that read their own last value have none at first), what the rules read being mostly
          in the backfilled blocks;
  head    after 8 minutes of scrapes, when no rule reads as far back as the blocks (at most 5
          minutes): the server as it runs every day, with the recent samples in its head.
After each, the run checks that the rules saw the fleet: every host that reports counts, and each
fault is pending or firing in its alert (PlugcheckHostLost for the hosts down,
PlugcheckWrongSegment for the moved ones, PlugcheckUnheard for the one-way ones), or the run
stops: a group that evaluates nothing measures nothing. It also stops when the first evaluation
comes later than RECENT seconds after the day's end.

Usage: rules_cost.py OUT.json [--hosts 1200,10000] [--evaluations N] [--rules FILE] [--work DIR]
Needs promtool and prometheus (Debian's prometheus package). Sends nothing on any network but
loopback."""
import argparse
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import rules_fleet

HERE = os.path.dirname(os.path.abspath(__file__))
RULES = os.path.join(HERE, "..", "packaging", "examples", "prometheus-plugcheck-rules.yml")
INTERVAL = 5
WARM_UP = 2
RECENT = 120
SCRAPE = 15
HEAD_AFTER = 480  # no rule reads further back than 5 minutes: after 8 minutes of scrapes, only the head
# The hosts that report on each of their segments (a link up, watched for a whole census window,
# fresh), summed over the segments: what the rules compare hosts against.
REPORTING = """sum(count by (network, site) (group by (instance, network, site) (
  (plugcheck_peers or on (instance, job, interface) plugcheck:link_unheard)
  unless on (instance, job, interface) plugcheck:link_unsure unless on (instance, job) plugcheck:stale)))"""
EXPECTED = {"PlugcheckHostLost": "down", "PlugcheckWrongSegment": "moved", "PlugcheckUnheard": "one-way"}


def log(*args):
    print("rules_cost:", *args, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def api(port, path, **params):
    url = f"http://127.0.0.1:{port}/api/v1/{path}"
    if params:
        url += "?" + urllib.parse.urlencode(params)
    with urllib.request.urlopen(url, timeout=30) as r:
        return json.load(r)["data"]


def group_evaluations(port, count, deadline):
    """The group's evaluation times (ms) and each rule's, after each of `count` evaluations."""
    seen, out = None, []
    while len(out) < count:
        if time.monotonic() > deadline:
            raise SystemExit(f"rules_cost: only {len(out)} evaluations of the group in time")
        groups = api(port, "rules")["groups"]
        group = next(g for g in groups if g["name"] == "plugcheck")
        if group["lastEvaluation"] != seen and not group["lastEvaluation"].startswith("0001"):
            seen = group["lastEvaluation"]
            rules = {r.get("name"): r["evaluationTime"] * 1000 for r in group["rules"]}
            errors = [f"{r.get('name')}: {r['lastError']}" for r in group["rules"] if r.get("lastError")]
            if errors:
                raise SystemExit("rules_cost: rules failed: " + "; ".join(errors))
            out.append({"group_ms": group["evaluationTime"] * 1000, "rules_ms": rules})
        time.sleep(0.5)
    return out


def verify(port, fleet, down_seen):
    """Stops the run unless the rules saw the fleet as it is. down_seen: the down hosts' last
    samples are still within the look-back (backfilled blocks have no staleness markers, which a
    failed scrape writes), so their links still count, and their segments, whose hosts lost them,
    look split."""
    faults = {}
    for i in range(fleet.n):
        faults[fleet.fault(i)] = faults.get(fleet.fault(i), 0) + 1
    stale = api(port, "query", query="count(plugcheck:stale)")["result"]
    if stale:
        raise SystemExit(f"rules_cost: {stale[0]['value'][1]} hosts stale")
    reporting = api(port, "query", query=REPORTING)["result"]
    reporting = int(reporting[0]["value"][1]) if reporting else 0
    want = sum(1 + bool(fleet.storage(i)) for i in range(fleet.n) if down_seen or fleet.fault(i) != "down")
    if reporting != want:
        raise SystemExit(f"rules_cost: {reporting} hosts report on their segments, not {want}")
    alerts = {r["metric"]["alertname"]: int(r["value"][1]) for r in
              api(port, "query", query="count by (alertname) (ALERTS)")["result"]}
    want = {name: faults.get(kind, 0) for name, kind in EXPECTED.items() if faults.get(kind)}
    if down_seen and faults.get("down"):
        want["PlugcheckSegmentSplit"] = len({i // rules_fleet.SEGMENT for i in range(fleet.n) if fleet.fault(i) == "down"})
    if alerts != want:
        raise SystemExit(f"rules_cost: alerts {alerts}, not {want}")
    return alerts


def measure(hosts, evaluations, rules, work):
    fleet = rules_fleet.Fleet(hosts)
    folder = os.path.join(work, f"hosts-{hosts}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    data = os.path.join(folder, "tsdb")
    series = samples = 0
    for part in ("sparse", "dense"):
        # The dense part ends now: the evaluations follow its blocks within a minute or so.
        end = int(time.time())
        text = os.path.join(folder, f"{part}.om")
        t = time.monotonic()
        with open(text, "w") as f:
            series, n = rules_fleet.openmetrics(fleet, rules_fleet.times(end, part), end - rules_fleet.FAULT_LEAD,
                                                f.write)
        samples += n
        size = os.path.getsize(text)
        subprocess.run(["promtool", "tsdb", "create-blocks-from", "openmetrics", "-q", text, data], check=True)
        os.remove(text)
        log(f"{hosts} hosts, {part} part: {series:,} series, {n:,} samples, {size / 2**20:,.0f} MiB of text, "
            f"written and built in {time.monotonic() - t:.0f} s")
    exporter = exposition_server(rules_fleet.Exposition(fleet))
    config = os.path.join(folder, "prometheus.yml")
    with open(config, "w") as f:
        f.write(f"global: {{evaluation_interval: {INTERVAL}s, scrape_interval: {SCRAPE}s, scrape_timeout: 10s}}\n"
                f"rule_files: [{os.path.abspath(rules)}]\n"
                f"scrape_configs:\n  - job_name: fleet\n    honor_labels: true\n"
                f"    static_configs: [{{targets: ['127.0.0.1:{exporter.server_address[1]}']}}]\n")
    port = free_port()
    server = subprocess.Popen(["prometheus", f"--config.file={config}", f"--storage.tsdb.path={data}",
                               "--storage.tsdb.retention.time=30d", f"--web.listen-address=127.0.0.1:{port}"],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "prometheus.log"), "w"))
    try:
        deadline = time.monotonic() + 120
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/-/ready", timeout=5).read()
                break
            except OSError:
                if server.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit(f"rules_cost: Prometheus did not start (see {folder}/prometheus.log)")
                time.sleep(0.5)
        late = time.time() - end
        if late > RECENT:
            raise SystemExit(f"rules_cost: Prometheus was ready {late:.0f} s after the day's end, too late")
        runs = group_evaluations(port, WARM_UP + evaluations, time.monotonic() + 60 + INTERVAL * (WARM_UP + evaluations))
        alerts = verify(port, fleet, down_seen=True)
        blocks = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(data) for n in ns)
        log(f"{hosts} hosts: group {median_ms(runs[WARM_UP:]):.0f} ms over the blocks (median of {evaluations}); "
            f"alerts pending {alerts}")
        # Then as a server that has run for a while: what the rules read is in the head, scraped.
        time.sleep(max(0.0, end + HEAD_AFTER - time.time()))
        head = group_evaluations(port, evaluations, time.monotonic() + 60 + INTERVAL * evaluations)
        head_alerts = verify(port, fleet, down_seen=False)
        log(f"{hosts} hosts: group {median_ms(head):.0f} ms over the scraped head (median of {evaluations}); "
            f"alerts pending {head_alerts}")
        return {"hosts": hosts, "series": series, "samples": samples, "block_bytes": blocks,
                "first_evaluation_after_end_s": late, "warm_up": runs[:WARM_UP], "evaluations": runs[WARM_UP:],
                "alerts": alerts, "head_after_s": HEAD_AFTER, "head_evaluations": head}
    finally:
        server.terminate()
        server.wait(timeout=60)
        exporter.shutdown()
        exporter.server_close()
        shutil.rmtree(folder, ignore_errors=True)


def median_ms(runs):
    return sorted(r["group_ms"] for r in runs)[len(runs) // 2]


def exposition_server(exposition):
    """The fleet's exporters, as one target on loopback, serving in a thread of their own."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = exposition.text(int(time.time())).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; version=0.0.4")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("--hosts", default="1200,10000")
    p.add_argument("--evaluations", type=int, default=9)
    p.add_argument("--rules", default=RULES)
    p.add_argument("--work", default=None)
    a = p.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="rules-cost-")
    try:
        sizes = [measure(int(n), a.evaluations, a.rules, work) for n in a.hosts.split(",")]
    finally:
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)
    with open(a.out, "w") as f:
        json.dump({"interval_s": INTERVAL, "scrape_s": SCRAPE, "step_s": rules_fleet.STEP, "dense_s": rules_fleet.DENSE,
                   "sparse_s": rules_fleet.SPARSE, "segment": rules_fleet.SEGMENT, "sizes": sizes}, f, indent=1)


if __name__ == "__main__":
    main()
