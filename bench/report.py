#!/usr/bin/python3
"""Writes docs/performance.md, docs/performance.png and docs/performance-data.json from what
bench/run collected, judging every figure by bench/goals.toml.
Usage: report.py RESULTS DOCS_DIR
RESULTS is bench/run's results folder, or a performance-data.json written before: the raw data
beside the report recomputes every number in it. Stops (exit 1) when a figure has no entry in the
goals file or an entry that is not pending has no figure."""
import glob
import json
import os
import re
import sys

import goals as goals_file
import links_report
import rules_report
import sampling
import segment_report
import soak_report
import table
from table import Figure, number

HERE = os.path.dirname(os.path.abspath(__file__))
RATES = (("flood_sweep_1k", 1000), ("flood_sweep_10k", 10000), ("flood_sweep_100k", 100000), ("flood_sweep_full", 0))


def load(path):
    with open(path) as f:
        return json.load(f)


def load_results(path):
    """The raw data of one run: from bench/run's folder, or from a performance-data.json."""
    if os.path.isfile(path):
        return load(path)
    data = {"handover": [load(p) for p in sorted(glob.glob(os.path.join(path, "handover-*.json")),
                                                 key=lambda p: int(re.findall(r"\d+", os.path.basename(p))[0]))]}
    for name in ("meta", "checks", "processes", "cli", "sweep", "micro", "stress", "soak", "links", "segment", "rules"):
        p = os.path.join(path, f"{name}.json")
        if os.path.exists(p):
            data[name] = load(p)
    if "stress" in data:  # only what the report reads, not the whole gtest output
        props = {}
        for suite in data["stress"].get("testsuites", []):
            for test in suite.get("testsuite", []):
                props.update({k: v for k, v in test.items() if k in (
                    "handled", "sent", "checks", "checks_during_flood", "plug_during_flood", "silent_during_flood")})
        props["failures"] = data["stress"].get("failures", 1) + data["stress"].get("errors", 0)
        data["stress"] = props
    for key in ("exe", "cli_exe"):
        p = data["meta"].get(key)
        if p and os.path.exists(p):
            data["meta"][key + "_bytes"] = os.path.getsize(p)
            m = re.sub(r"\.exe$", ".map", p)
            if os.path.exists(m):
                data["meta"][key + "_contributors"] = exe_contributors(m)
    return data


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
            source = m.group(3).strip()
            if "(" in source and source.endswith(")"):
                library = os.path.basename(source[: source.index("(")])
            else:
                library = os.path.basename(source)
            if library.startswith("lib") and library.endswith(".a"):
                library = library[3:-2]
            sizes[library] = sizes.get(library, 0) + int(m.group(2), 16)
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:top]


def values(runs, key, ok=lambda r: True):
    """runs' `key`, None for a run that failed or lacks it (so pairs stay aligned)."""
    return [r.get(key) if ok(r) else None for r in runs]


def present(vs):
    return [v for v in vs if v is not None]


def figures_from(data):
    """Every figure this run's data holds, by its key in the goals file."""
    f = {}
    handover = data.get("handover", [])
    if handover:
        w = [r["window"]["latency_us"] for r in handover]
        raw = [r["raw"]["latency_us"] for r in handover]
        lost = sum(r["window"]["lost"] for r in handover)
        f["handover_p50_ratio"] = Figure(sampling.ratio_summary([sampling.percentile(v, 50) for v in w],
                                                                [sampling.percentile(v, 50) for v in raw]), "x",
                                         f"p50 per run, {len(handover)} runs")
        for key, p in (("handover_p99", 99), ("handover_p999", 99.9)):
            s = sampling.pooled_tail(w, p)
            s.failed = lost
            f[key] = Figure(s, "µs", f"raw loop: {number(sampling.percentile([v for r in raw for v in r], p), 'µs')}; "
                            "n counts datagrams, failed the ones never handled")
        f["flood_throughput_ratio"] = Figure(sampling.ratio_summary(
            [r["window"]["flood_per_s"] for r in handover], [r["raw"]["flood_per_s"] for r in handover]), "x",
            f"window {number(sampling.median([r['window']['flood_per_s'] for r in handover]), '/s')}, "
            f"raw {number(sampling.median([r['raw']['flood_per_s'] for r in handover]), '/s')}")
        f["flood_timer_gap"] = Figure(sampling.median_summary([r["window"]["timer_gap_flood_ms"] for r in handover]),
                                      "ms", f"quiet: {number(sampling.median([r['window']['timer_gap_quiet_ms'] for r in handover]), 'ms')}")

    checks = data.get("checks")
    if checks:
        plug, base = checks["plug_ms"], checks["baseline_ms"]
        f["press_plug"] = Figure(sampling.median_summary(present(plug), failed=plug.count(None)), "ms",
                                 f"baseline passes: {number(sampling.median(present(base)), 'ms')}")
        f["press_plug_ratio"] = Figure(sampling.ratio_summary(plug, base), "x")
        unplug = checks["unplug_ms"]
        f["press_unplug"] = Figure(sampling.median_summary(present(unplug), failed=unplug.count(None)), "ms")
        cpu = checks.get("plug_cpu_ms", [])
        f["cpu_check_window"] = Figure(sampling.median_summary(present(cpu), failed=cpu.count(None)), "ms")

    processes = data.get("processes", {})
    for group, program, baseline, start_key, rss_key in (
            ("linux", "plugcheck", "bare_qt", "start_mapped_linux", "rss_linux"),
            ("linux", "middle_qt", "bare_qt", "start_mapped_middle", "rss_middle"),
            ("wine", "plugcheck_exe", "bare_win32", "start_mapped_wine", "rss_wine")):
        runs = processes.get(group, {})
        if program not in runs:
            continue
        p, b = runs[program], runs[baseline]
        ok = lambda r: r.get("exit_code") == 0  # noqa: E731
        f[start_key] = Figure(sampling.ratio_summary(values(p, "start_to_mapped_s", ok), values(b, "start_to_mapped_s", ok)),
                              "x", f"{program} {number(sampling.median(present(values(p, 'start_to_mapped_s'))) * 1000, 'ms')}, "
                              f"{baseline} {number(sampling.median(present(values(b, 'start_to_mapped_s'))) * 1000, 'ms')}")
        f[rss_key] = Figure(sampling.ratio_summary(values(p, "peak_rss_kib", ok), values(b, "peak_rss_kib", ok)), "x",
                            f"{program} {number(sampling.median(present(values(p, 'peak_rss_kib'))) / 1024, 'MiB')}, "
                            f"{baseline} {number(sampling.median(present(values(b, 'peak_rss_kib'))) / 1024, 'MiB')}")
        if program != "middle_qt":
            port = values(p, "port_free_ms")
            f["port_free_" + group] = Figure(sampling.median_summary(present(port), failed=port.count(None)), "ms")
    idle = processes.get("idle", {})
    for name, key in (("plugcheck", "idle_wakeups_linux"), ("plugcheck_exe", "idle_wakeups_wine")):
        if name in idle:
            f[key] = Figure(sampling.exact(idle[name], failed=int(idle[name] is None)), "",
                            f"bare Qt window: {idle['bare_qt']}" if name == "plugcheck" and "bare_qt" in idle else "")

    cli = data.get("cli")
    if cli:
        up, out = cli["up"], cli["out"]
        cli_up = [r["cli"]["wall_ms"] if r["cli"]["exit"] == 0 else None for r in up]
        arp_up = [r["arping"]["wall_ms"] if r["arping"]["exit"] == 0 else None for r in up]
        cli_out = [r["cli"]["wall_ms"] if r["cli"]["exit"] == 2 else None for r in out]
        # arping with the cable out ran in rounds of its own (it waits a second); its i-th run is
        # set beside plugcheck-cli's i-th cable-out answer.
        arp_out = [r["wall_ms"] if r["exit"] != 0 else None for r in cli["arping_out"]]
        f["cli_vs_arping_up"] = Figure(sampling.ratio_summary(cli_up, arp_up), "x",
                                       f"plugcheck-cli {number(sampling.median(present(cli_up)), 'ms')}, "
                                       f"arping {number(sampling.median(present(arp_up)), 'ms')}")
        f["cli_vs_arping_out"] = Figure(sampling.ratio_summary(cli_out[:len(arp_out)], arp_out), "x",
                                        f"plugcheck-cli {number(sampling.median(present(cli_out)), 'ms')}, "
                                        f"arping {number(sampling.median(present(arp_out)), 'ms')}")
        f["cli_out_vs_up"] = Figure(sampling.ratio_summary(cli_out, cli_up), "x")
        cpu_cli = [r["cli"]["cpu_ms"] if r["cli"]["exit"] == 0 else None for r in up]
        cpu_arp = [r["arping"]["cpu_ms"] if r["arping"]["exit"] == 0 else None for r in up]
        f["cpu_check_cli"] = Figure(sampling.median_summary(present(cpu_cli), failed=cpu_cli.count(None)), "ms")
        f["cpu_arping"] = Figure(sampling.median_summary(present(cpu_arp), failed=cpu_arp.count(None)), "ms")
        floor = cli.get("floor", [])
        if floor:
            ok = lambda who: [r[who]["wall_ms"] if r[who]["exit"] == 0 else None for r in floor]  # noqa: E731
            f["cli_start_floor"] = Figure(sampling.ratio_summary(ok("cli_version"), ok("arping_version")), "x",
                                          f"--version {number(sampling.median(present(ok('cli_version'))), 'ms')}, "
                                          f"arping -V {number(sampling.median(present(ok('arping_version'))), 'ms')}, "
                                          f"/bin/true {number(sampling.median(present(ok('true'))), 'ms')}")
        listen = cli.get("listen", [])
        if listen:
            diff = [(r["flooded"]["rss_kib"] - r["idle"]["rss_kib"]) / 1024 if r["flooded"]["exit"] == 0
                    and r["idle"]["exit"] == 0 else None for r in listen]
            f["listen_rss_flooded"] = Figure(sampling.median_summary(present(diff), failed=diff.count(None)), "MiB",
                                             f"idle {number(sampling.median([r['idle']['rss_kib'] / 1024 for r in listen]), 'MiB')}, "
                                             f"flooded by {number(sampling.median([r['flooded_sent'] for r in listen]))} datagrams")

        watch = cli.get("watch", [])
        if watch:
            ok = [r for r in watch if r["exit"] == 0]
            failed = len(watch) - len(ok)
            f["watch_rss"] = Figure(sampling.median_summary([r["rss_kib"] / 1024 for r in ok], failed=failed), "MiB")
            f["watch_wakeups"] = Figure(sampling.median_summary(
                [r["context_switches"] * 60.0 / r["seconds"] for r in ok], failed=failed), "",
                f"over {number(watch[0]['seconds'], 's')}, scaled to a minute")

    sweep = data.get("sweep")
    if sweep:
        for key, rate in RATES:
            runs = [r for r in sweep["runs"] if r["rate"] == rate]
            if not runs:
                continue
            fractions = [100.0 * r["handled"] / r["sent"] if r["sent"] else None for r in runs]
            silent = sum(r["silent"] for r in runs)
            wrong = sum(r["wrong"] for r in runs)
            checks_n = sum(r["checks"] for r in runs)
            s = sampling.median_summary(present(fractions), failed=fractions.count(None) + wrong)
            f[key] = Figure(s, "%", f"{silent} of {checks_n} checks silent, {wrong} wrong; sent "
                            f"{number(sampling.median([r['sent_per_s'] for r in runs]), '/s')}; UI-timer gap "
                            f"{number(sampling.median([r['timer_gap_ms'] for r in runs]), 'ms')}")

    stress = data.get("stress")
    if stress and stress.get("sent"):
        f["stress_flood"] = Figure(sampling.exact(100.0 * int(stress["handled"]) / int(stress["sent"]),
                                                  failed=stress["failures"]), "%",
                                   f"{stress['handled']} of {stress['sent']}; {stress.get('silent_during_flood', '?')} of "
                                   f"{stress.get('checks_during_flood', '?')} checks during the flood silent")

    if data.get("soak"):
        f.update(soak_report.figures(data["soak"]))
    if data.get("links"):
        f.update(links_report.figures(data["links"]))
    if data.get("segment"):
        f.update(segment_report.figures(data["segment"]))
    if data.get("rules"):
        f.update(rules_report.figures(data["rules"]))

    meta = data.get("meta", {})
    for key in ("exe", "cli_exe"):
        if meta.get(key + "_bytes"):
            f[key + "_size"] = Figure(sampling.exact(meta[key + "_bytes"] / 1024), "KiB")
    if data.get("micro"):
        f["micro_benchmarks"] = Figure(None, "ns")
    return f


def plot(data, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    handover = data.get("handover", [])
    window = sorted(v for r in handover for v in r["window"]["latency_us"])
    raw = sorted(v for r in handover for v in r["raw"]["latency_us"])
    fig, (hist, tail) = plt.subplots(1, 2, figsize=(12, 4.5))
    series = ((window, "plugcheck: OnUDPRead on the UI thread"), (raw, "baseline: raw poll + recvmsg thread"))
    low = min([v for v in window + raw if v > 0] or [1])
    high = max(window + raw or [1000])
    bins = [low * (high / low) ** (i / 60) for i in range(61)]
    for vs, label in series:
        if vs:
            hist.hist(vs, bins=bins, histtype="step", label=label)
            tail.step([x for x, _ in sampling.ccdf(vs)], [y for _, y in sampling.ccdf(vs)], where="post", label=label)
    for ax in (hist, tail):
        ax.set_xscale("log")
        ax.axvline(200, color="grey", linestyle=":", label="p99 goal, 200 µs")
        ax.set_xlabel("datagram sent on host b -> handled on host a (µs)")
        ax.grid(True, which="both", alpha=0.3)
    hist.set_ylabel("datagrams per bin")
    hist.set_title(f"Histogram, {len(window)} datagrams in {len(handover)} runs")
    tail.set_yscale("log")
    tail.axhline(0.01, color="tab:red", linestyle=":", label="p99 (1 % above)")
    tail.axhline(0.001, color="tab:purple", linestyle=":", label="p99.9 (0.1 % above)")
    tail.set_ylabel("fraction of datagrams at or above")
    tail.set_title("Tail (CCDF)")
    tail.legend(loc="lower left", fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def record(meta):
    rows = [("commit at the start of the run", f"`{meta.get('commit', '?')}`"),
            ("date (UTC)", meta.get("date", "?")), ("CPU", f"{meta.get('cpu', '?')}, {meta.get('cores', '?')} cores"),
            ("kernel", meta.get("kernel", "?")), ("compiler (Linux)", meta.get("cxx", "?")),
            ("compiler (Windows)", meta.get("mingw", "?")), ("Qt", meta.get("qt", "?")), ("Wine", meta.get("wine", "?")),
            ("32-bit code (Wine)", meta.get("emulator", "?")), ("arping", meta.get("arping", "?")),
            ("load average (1 min) at start / end", f"{meta.get('load_start', '?')} / {meta.get('load_end', '?')}"),
            ("other work on the machine", meta.get("load_note", "?"))]
    return ["| record | |", "| --- | --- |"] + [f"| {k} | {v} |" for k, v in rows] + [""]


def cli_section(data):
    cli = data.get("cli")
    if not cli:
        return []
    out = ["## plugcheck-cli beside arping\n",
           f"Whole processes started by the same launcher (`bench/cli_processes.py`: `posix_spawn`, `wait4`) inside "
           f"host a of a private lab. {len(cli['up'])} rounds of three runs: `plugcheck-cli --early` and arping with the "
           f"link up in one lab and `plugcheck-cli --early` with the cable out in a second, interleaved, the order "
           f"turned about from round to round; then {len(cli['arping_out'])} runs of arping with the cable out, which "
           f"waits its whole second (an idle second before a timed run would slow whichever ran next). "
           f"`arping -c 1 -w 1 -I eth0 198.51.100.2` asks for host b. Wall time from spawn to exit; CPU is user + "
           f"system from `wait4`. A run with the wrong exit code is counted as failed, not dropped.\n",
           "| state | program | n | failed | median wall | min - max | median CPU |", "| --- | --- | ---: | ---: | --- | --- | --- |"]
    for state, want in (("up", {"cli": (0,), "arping": (0,)}), ("out", {"cli": (2,), "arping": None})):
        for who, name in (("cli", "plugcheck-cli" + (" --early" if state == "up" else "")), ("arping", "arping -c 1 -w 1")):
            runs = cli["arping_out"] if (state, who) == ("out", "arping") else [r[who] for r in cli[state]]
            good = [r for r in runs if (r["exit"] in want[who] if want[who] else r["exit"] != 0)]
            walls = [r["wall_ms"] for r in good]
            out.append(f"| {'link up' if state == 'up' else 'cable out'} | `{name}` | {len(runs)} | {len(runs) - len(good)} | "
                       f"{number(sampling.median(walls), 'ms')} | {number(min(walls) if walls else None, 'ms')} - "
                       f"{number(max(walls) if walls else None, 'ms')} | {number(sampling.median([r['cpu_ms'] for r in good]), 'ms')} |")
    return out + [""]


def sweep_section(data):
    sweep = data.get("sweep")
    if not sweep:
        return []
    out = ["## Floods at set rates\n",
           f"`window_bench sweep`: host b sends datagrams of random sizes 0..9000 bytes at each rate for "
           f"{sweep.get('seconds', '?')} s; host a's window first idles for a second (the UI-timer gap), then runs "
           "checks back to back while the flood goes on. Handled: datagrams that reached `OnUDPRead`; the kernel drops "
           "the rest when the socket's queue is full.\n",
           "| rate | runs | sent | handled | handled fraction | checks | silent | wrong | UI-timer gap |",
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for _, rate in RATES:
        runs = [r for r in sweep["runs"] if r["rate"] == rate]
        if not runs:
            continue
        sent, handled = sum(r["sent"] for r in runs), sum(r["handled"] for r in runs)
        out.append(f"| {'full speed' if rate == 0 else number(rate, '/s')} | {len(runs)} | {sent:,} | {handled:,} | "
                   f"{number(100.0 * handled / sent if sent else None, '%')} | {sum(r['checks'] for r in runs)} | "
                   f"{sum(r['silent'] for r in runs)} | {sum(r['wrong'] for r in runs)} | "
                   f"{number(max(r['timer_gap_ms'] for r in runs), 'ms')} |")
    return out + [""]


def exe_section(meta):
    out = []
    for key, name in (("exe", "plugcheck.exe"), ("cli_exe", "plugcheck-cli.exe")):
        contributors = meta.get(key + "_contributors")
        if contributors:
            out += [f"## What {name} is made of\n",
                    f"Code and data per library or object file, from the link map beside it "
                    f"({number(meta[key + '_bytes'] / 1024, 'KiB')} stripped in all):\n",
                    "| contributor | size |", "| --- | --- |"]
            out += [f"| `{n}` | {s / 1024:,.1f} KiB |" for n, s in contributors] + [""]
    return out


def micro_section(data):
    micro = [(b["run_name"], b["real_time"]) for b in data.get("micro", {}).get("benchmarks", [])
             if b.get("aggregate_name") == "median"]
    if not micro:
        return []
    return (["## Micro-benchmarks\n", "Google Benchmark, `build/linux-release/bench/plugcheck_bench`, median of the "
             "repetitions:\n", "| benchmark | time |", "| --- | --- |"]
            + [f"| `{n}` | {number(ns, 'ns')} |" for n, ns in micro] + [""])


def write(data, goals, docs):
    figures = figures_from(data)
    problems = goals_file.check(goals, figures)
    if problems:
        raise SystemExit("report.py: the figures and bench/goals.toml disagree:\n  " + "\n  ".join(problems))
    meta = data["meta"]
    counts = table.tally(goals, figures)
    out = ["# Performance\n"]
    if meta.get("quick"):
        out.append("**A quick trial run (`bench/run --quick`): too few and too small runs to go by.**\n")
    out.append(f"Written by `bench/run` on {meta.get('date', '?')} (UTC). Every goal comes from "
               "[bench/goals.toml](../bench/goals.toml); a goal is **met** when the figure's whole 95 % interval lies "
               "within it, **missed** when the whole interval lies outside, **undecided** otherwise. Ratios are medians of "
               "paired ratios (the program and its baseline run one after the other, turn about, in the same run); "
               "intervals are percentile bootstraps (2,000 resamples, fixed seed), for pooled tails over whole runs. "
               "Failed or wrong runs are counted in their own column, never dropped. Everything that sends ran inside "
               "the private network lab. The raw data is [performance-data.json](performance-data.json): "
               "`bench/report.py docs/performance-data.json OUT_DIR` recomputes every number.\n")
    out += record(meta)
    out.append(f"## Figures\n\nGoals: {counts['met']} met, {counts['missed']} missed, {counts['undecided']} undecided.\n")
    out += table.rows(goals, figures) + [""]
    out.append("![hand-over latency: histogram and tail](performance.png)\n")
    out += cli_section(data) + links_report.section(data.get("links")) + soak_report.section(data.get("soak")) + segment_report.section(data.get("segment")) + sweep_section(data) + exe_section(meta)
    out += rules_report.section(data.get("rules"))
    out += micro_section(data)
    notes = os.path.join(HERE, "notes.md")
    if os.path.exists(notes):
        with open(notes) as f:
            out.append(f.read().rstrip() + "\n")
    fuzzing = os.path.join(docs, "fuzzing.md")
    if os.path.exists(fuzzing):
        with open(fuzzing) as f:
            out.append(f.read().rstrip() + "\n")
    else:
        out.append("## Reliability\n\nNo fuzzing results (`scripts/fuzz` has not written docs/fuzzing.md).\n")
    if data.get("handover"):
        plot(data, os.path.join(docs, "performance.png"))
    with open(os.path.join(docs, "performance.md"), "w") as f:
        f.write("\n".join(out))
    with open(os.path.join(docs, "performance-data.json"), "w") as f:
        json.dump(data, f, separators=(",", ":"))
        f.write("\n")
    return counts


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    goals = goals_file.load(os.path.join(HERE, "goals.toml"))
    counts = write(load_results(sys.argv[1]), goals, sys.argv[2])
    print(f"report.py: goals {counts['met']} met, {counts['missed']} missed, {counts['undecided']} undecided")


if __name__ == "__main__":
    main()
