#!/usr/bin/python3
"""Writes docs/performance.md and docs/performance.png from the results bench/run collected.
Usage: report.py RESULTS_DIR DOCS_DIR"""
import glob
import json
import os
import re
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def load(path):
    with open(path) as f:
        return json.load(f)


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = (len(values) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def fmt(value, unit, digits=None):
    if value is None or value != value:
        return "n/a"
    if digits is None:
        digits = 0 if abs(value) >= 100 else 1 if abs(value) >= 10 else 2 if abs(value) >= 1 else 3
    return f"{value:,.{digits}f} {unit}".strip()


def ratio(value, baseline):
    if not baseline or baseline != baseline or value != value:
        return "n/a"
    return f"{value / baseline:.2f}x"


def yes(flag):
    return "yes" if flag else "**no**"


def exe_contributors(map_path, top=8):
    """Sizes of code and data (not .bss, not debug) per library or object, from the link map."""
    sizes = {}
    in_map = False
    pending = None
    line_re = re.compile(r"^\s*(\.[\w.$]+)?\s+0x[0-9a-fA-F]+\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
    with open(map_path, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            if re.match(r"^ \.[\w.$]+$", line.rstrip()):
                pending = line.strip()
                continue
            m = line_re.match(line)
            if not m:
                pending = None
                continue
            section = m.group(1) or pending
            pending = None
            if not section or section.startswith((".debug", ".bss", ".stab", ".comment")):
                continue
            size = int(m.group(2), 16)
            source = m.group(3).strip()
            if "(" in source and source.endswith(")"):
                library = os.path.basename(source[: source.index("(")])
            else:
                library = os.path.basename(source)
            if library.startswith("lib") and library.endswith(".a"):
                library = library[3:-2]
            sizes[library] = sizes.get(library, 0) + size
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:top]


def main():
    results, docs = sys.argv[1], sys.argv[2]
    meta = load(os.path.join(results, "meta.json"))
    handover = [load(p) for p in sorted(glob.glob(os.path.join(results, "handover-*.json")))]
    checks = load(os.path.join(results, "checks.json"))
    processes = load(os.path.join(results, "processes.json"))
    stress = load(os.path.join(results, "stress.json"))

    rows = []  # figure, plugcheck, baseline, ratio, goal, met

    w_p50 = med([percentile(r["window"]["latency_us"], 50) for r in handover])
    r_p50 = med([percentile(r["raw"]["latency_us"], 50) for r in handover])
    w_p99 = med([percentile(r["window"]["latency_us"], 99) for r in handover])
    r_p99 = med([percentile(r["raw"]["latency_us"], 99) for r in handover])
    rows.append(("hand-over latency p50 (b sends -> OnUDPRead on a's UI thread, idle UI)", fmt(w_p50, "µs"),
                 fmt(r_p50, "µs") + " raw poll+recvmsg", ratio(w_p50, r_p50), "<= 3x", yes(w_p50 <= 3 * r_p50)))
    rows.append(("hand-over latency p99", fmt(w_p99, "µs"), fmt(r_p99, "µs") + " raw", ratio(w_p99, r_p99),
                 "<= 200 µs", yes(w_p99 <= 200)))
    w_fl = med([r["window"]["flood_per_s"] for r in handover])
    r_fl = med([r["raw"]["flood_per_s"] for r in handover])
    rows.append(("hand-over throughput under a flood (handled on the UI thread)", fmt(w_fl, "/s"),
                 fmt(r_fl, "/s") + " raw", ratio(w_fl, r_fl), ">= 0.3x", yes(w_fl >= 0.3 * r_fl)))
    g_fl = med([r["window"]["timer_gap_flood_ms"] for r in handover])
    g_q = med([r["window"]["timer_gap_quiet_ms"] for r in handover])
    rows.append(("largest gap between ticks of a 10 ms UI timer during the flood", fmt(g_fl, "ms"),
                 fmt(g_q, "ms") + " no flood", ratio(g_fl, g_q), "<= 50 ms", yes(g_fl <= 50)))
    plug = med(checks["plug_s"])
    rows.append((f"press -> \"Plug\" (real window, in-process, {len(checks['plug_s'])} presses)",
                 fmt(plug, "s", 4), "1.000 s", ratio(plug, 1.0), "median <= 1.010 s", yes(plug <= 1.010)))
    unplug = med(checks["unplug_ms"])
    rows.append((f"press -> \"Socket Error or UnPlug\", cable out ({len(checks['unplug_ms'])} presses)",
                 fmt(unplug, "ms"), "-", "-", "median <= 5 ms", yes(unplug <= 5)))

    def process_rows(group, program, baseline, label, time_goal, rss_goal):
        p, b = processes[group][program], processes[group][baseline]
        pt, bt = med([r["start_to_exit_s"] for r in p]), med([r["start_to_exit_s"] for r in b])
        pm, bm = med([r["peak_rss_kib"] for r in p]), med([r["peak_rss_kib"] for r in b])
        rows.append((f"{label}: start -> mapped -> closed -> exited", fmt(pt * 1000, "ms"),
                     fmt(bt * 1000, "ms") + f" {baseline}", ratio(pt, bt), f"<= {time_goal}x",
                     yes(pt <= time_goal * bt)))
        rows.append((f"{label}: peak RSS", fmt(pm / 1024, "MiB", 1), fmt(bm / 1024, "MiB", 1) + f" {baseline}",
                     ratio(pm, bm), f"<= {rss_goal}x", yes(pm <= rss_goal * bm)))
        return med([r["port_free_ms"] for r in p])

    port_linux = process_rows("linux", "plugcheck", "bare_qt", "Linux (Xvfb)", 1.2, 1.1)
    port_wine = None
    if "wine" in processes:
        port_wine = process_rows("wine", "plugcheck_exe", "bare_win32", "plugcheck.exe under Wine", 1.2, 1.2)
    rows.append(("close -> port 4000 free (Linux)", fmt(port_linux, "ms"), "-", "-", "<= 50 ms",
                 yes(port_linux <= 50)))
    if port_wine is not None:
        rows.append(("close -> port 4000 free (Wine)", fmt(port_wine, "ms"), "-", "-", "<= 50 ms",
                     yes(port_wine <= 50)))
    idle = processes["idle"]
    rows.append((f"context switches, idle program, all threads, {meta['idle_seconds']:g} s (Linux)",
                 str(idle["plugcheck"]), f"{idle['bare_qt']} bare_qt", "-", "0", yes(idle["plugcheck"] == 0)))
    if "plugcheck_exe" in idle:
        rows.append(("context switches, idle plugcheck.exe under Wine (its own threads)", str(idle["plugcheck_exe"]),
                     "-", "-", "0", yes(idle["plugcheck_exe"] == 0)))
    if os.path.exists(meta["exe"]):
        exe_size, bare_size = os.path.getsize(meta["exe"]), os.path.getsize(meta["bare_exe"])
        rows.append(("plugcheck.exe size (stripped, static)", fmt(exe_size / 1024, "KiB"),
                     fmt(bare_size / 1024, "KiB") + " bare_win32", ratio(exe_size, bare_size), "report", "-"))

    props = {}
    for suite in stress.get("testsuites", []):
        for test in suite.get("testsuite", []):
            props.update({k: v for k, v in test.items() if k in ("handled_per_second", "handled", "sent", "checks",
                                                                    "checks_during_flood", "plug_during_flood", "silent_during_flood")})
            props["failures"] = len(test.get("failures", []))
    stress_ok = stress.get("failures", 1) == 0 and stress.get("errors", 0) == 0

    # The plot: both latency distributions.
    fig, ax = plt.subplots(figsize=(8, 4.5))
    window = sorted(v for r in handover for v in r["window"]["latency_us"])
    raw = sorted(v for r in handover for v in r["raw"]["latency_us"])
    for values, label in ((window, "plugcheck: OnUDPRead on the UI thread"), (raw, "baseline: raw poll + recvmsg thread")):
        if values:
            ax.plot(values, [(i + 1) / len(values) for i in range(len(values))], label=label)
    ax.axvline(200, color="grey", linestyle=":", label="p99 goal, 200 µs")
    ax.set_xscale("log")
    ax.set_xlabel("datagram sent on host b -> handled on host a (µs, log scale)")
    ax.set_ylabel("fraction of datagrams")
    ax.set_title(f"Hand-over latency, {len(window)} datagrams in {len(handover)} runs, {meta['date']}")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(loc="lower right")
    fig.tight_layout()
    fig.savefig(os.path.join(docs, "performance.png"), dpi=100)

    out = []
    out.append("# Performance\n")
    if meta.get("quick"):
        out.append("**A quick trial run (`bench/run --quick`): too few and too small runs to go by.**\n")
    out.append(f"Written by `bench/run` on {meta['date']} (UTC). Every figure is measured against a baseline "
               "taken in the same run, on the same machine, and is a median over several runs: the machine "
               "is shared and noisy, so ratios say more than absolute times. Everything that sends ran inside "
               "the private network lab.\n")
    out.append("| machine | |\n| --- | --- |")
    out.append(f"| CPU | {meta['cpu']} |")
    out.append(f"| cores | {meta['cores']} |")
    out.append(f"| kernel | {meta['kernel']} |")
    out.append(f"| load average (1 min) at start / end | {meta['load_start']} / {meta['load_end']} |")
    out.append(f"| other work on the machine | {meta['load_note']} |")
    out.append(f"| commit | `{meta['commit']}` |\n")
    out.append("## Figures\n")
    out.append("| figure | plugcheck | baseline (same run) | ratio | goal | met? |\n| --- | --- | --- | --- | --- | --- |")
    for r in rows:
        out.append("| " + " | ".join(r) + " |")
    out.append("")
    out.append(f"Runs: hand-over {len(handover)} runs of {meta['timed']} timed datagrams and a flood of "
               f"{meta['flood']} each (medians of the per-run p50/p99); start/close {meta['process_runs']} runs "
               "per program, alternating with the baseline, after one warm-up run each.\n")
    out.append("![hand-over latency distributions](performance.png)\n")
    out.append("## The flood\n")
    out.append(f"`stress.flood` (label `stress`) with {props.get('sent', '?')} datagrams of random sizes 0..9000 bytes "
               f"from host b at full speed while host a's window ran {props.get('checks', '?')} checks back to back "
               f"({props.get('checks_during_flood', '?')} of them began while the flood was still going; of those "
               f"{props.get('plug_during_flood', '?')} said \"Plug\" and {props.get('silent_during_flood', '?')} "
               "ended silently): "
               f"**{'passed' if stress_ok else 'FAILED'}**. The UI thread handled {props.get('handled', '?')} datagrams, "
               f"**{props.get('handled_per_second', '?')} per second**. Checked: no crash; no check gave a wrong verdict; "
               "every check after the flood said \"Plug\"; "
               "no datagram longer than BufferSize reached the handler; RSS after the flood within 5 MiB of before; "
               "a fresh probe after the flood is heard; port 4000 free after close.\n")
    contributors = exe_contributors(meta["exe_map"]) if os.path.exists(meta["exe_map"]) else []
    if contributors:
        out.append("## What plugcheck.exe is made of\n")
        out.append("Code and data per library or object file, from the link map (`build/win32/app/plugcheck.map`):\n")
        out.append("| contributor | size |\n| --- | --- |")
        for name, size in contributors:
            out.append(f"| `{name}` | {size / 1024:,.1f} KiB |")
        out.append("")
    micro = [(b["run_name"], b["real_time"]) for b in load(os.path.join(results, "micro.json"))["benchmarks"]
             if b.get("aggregate_name") == "median"]
    if micro:
        out.append("## Micro-benchmarks\n")
        out.append("Google Benchmark, `build/linux-release/bench/plugcheck_bench`, median of the repetitions:\n")
        out.append("| benchmark | time |\n| --- | --- |")
        for name, ns in micro:
            out.append(f"| `{name}` | {fmt(ns, 'ns')} |")
        out.append("")
    notes = os.path.join(HERE, "notes.md")
    if os.path.exists(notes):
        with open(notes) as f:
            out.append(f.read().rstrip() + "\n")
    fuzzing = os.path.join(docs, "fuzzing.md")
    if os.path.exists(fuzzing):
        with open(fuzzing) as f:
            out.append(f.read().rstrip() + "\n")
    else:
        out.append("## Reliability\n\nNo fuzzing results in this run (`scripts/fuzz` missing or skipped).\n")
    with open(os.path.join(docs, "performance.md"), "w") as f:
        f.write("\n".join(out))


HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    main()
