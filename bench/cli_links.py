#!/usr/bin/python3
"""The cost of more links, for bench/run: `plugcheck-cli -A` as a whole process in host a of three
private labs (scripts/lab) whose host a has 1, 2 and 8 links, each a veth pair to host b:

  eth0         198.51.100.1/24, as in every lab
  eth1..eth7   203.0.113.(16k + 1)/28, each to its own network on host b

Without --early, so every check waits out its whole second and the links share it: what more links
cost is what the program does for each (listing it, its carrier, its send, its echo's hand-over),
not a longer wait. One round runs the three checks one after the other, the order turned about
from round to round, started by the same launcher as bench/cli_processes.py (posix_spawn from
this process, which enters each lab's host a first; wait4 for the exit status and the rusage).

Before the rounds, each lab's check is run once with its output kept: it must name every link of
the lab as Plug and nothing else, or the run stops (a lab that is not what it claims to be
measures nothing).

Usage: cli_links.py OUT.json PLUGCHECK_CLI [--rounds N] [--verify]
--verify judges the run itself (every run answered Plug on every link, every figure computed) and
exits 1 when it did not; ctest runs a short one so (label stress). It judges no timing.
Needs root (the lab)."""
import argparse
import json
import os
import subprocess
import sys

from cli_processes import Hosts, rounds

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "scripts", "lab")
LINKS = (1, 2, 8)


def log(*args):
    print("cli_links:", *args, file=sys.stderr, flush=True)


def build(lab, links):
    """Lab `lab` with `links` links from host a to host b."""
    subprocess.run(["bash", LAB, "up", lab], check=True)
    a, b = f"{lab}-a", f"{lab}-b"
    for k in range(1, links):
        name = f"eth{k}"
        subprocess.run(["ip", "link", "add", name, "netns", a, "type", "veth", "peer", "name", name, "netns", b],
                       check=True)
        for host, last in ((a, 1), (b, 2)):
            subprocess.run(["ip", "-n", host, "addr", "add", f"203.0.113.{16 * k + last}/28", "dev", name], check=True)
            subprocess.run(["ip", "-n", host, "link", "set", name, "up"], check=True)


def expected(links):
    return "".join(f"eth{k}: Plug\n" for k in range(links))


def check_output(lab, cli, links):
    """Runs the check once in the lab's host a with its output kept; stops the run unless it
    names every link as Plug and nothing else. A new link takes a moment to get its carrier, so a
    few tries are allowed."""
    for _ in range(20):
        r = subprocess.run(["bash", LAB, "exec", lab, "a", cli, "-A"], capture_output=True, text=True)
        if r.returncode == 0 and r.stdout == expected(links):
            return
    raise SystemExit(f"cli_links.py: the lab with {links} links answered {r.returncode}: {r.stdout!r} {r.stderr!r}")


def verify(data):
    """What makes a run not worth reading: problems, empty when none."""
    import goals as goals_file
    import links_report

    problems = []
    for i, r in enumerate(data["rounds"]):
        problems += [f"round {i + 1}: {name} exited {run['exit']}" for name, run in r.items() if run["exit"] != 0]
    goals = goals_file.load(os.path.join(HERE, "goals.toml"))
    figures = links_report.figures(data)
    problems += [f"{key} has no goals entry" for key in figures if key not in goals]
    problems += [f"{key}: no value" for key, figure in figures.items() if figure.summary.n == 0]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("cli")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--verify", action="store_true")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("cli_links.py: run as root (the network lab needs it)")
    cli = os.path.abspath(args.cli)
    labs = {n: f"lk{n}x{os.getpid()}" for n in LINKS}
    try:
        for n, lab in labs.items():
            build(lab, n)
            check_output(lab, cli, n)
        hosts = Hosts({n: f"/run/netns/{lab}-a" for n, lab in labs.items()})
        programs = {f"links{n}": (n, [cli, "-A"]) for n in LINKS}
        data = {"links": list(LINKS), "rounds": rounds(programs, args.rounds, hosts)}
    finally:
        for lab in labs.values():
            subprocess.run(["bash", LAB, "down", lab], check=False)
    log(f"links: last round {data['rounds'][-1]}")
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)
    if args.verify:
        problems = verify(data)
        if problems:
            sys.exit("cli_links.py: " + "; ".join(problems))
        log("every run answered Plug on every link")


if __name__ == "__main__":
    main()
