#!/usr/bin/python3
"""plugcheck-cli as whole processes in host a of a private lab (scripts/lab), for bench/run:

  up      plugcheck-cli --early and arping -c 1 -w 1 (asking for host b), link up
  out     plugcheck-cli --early with the cable out (host b's end of the link down: a sees
          NO-CARRIER), in a second lab; these three are interleaved in every round, so that each
          answer is paired with the others measured beside it
  arping_out  arping -c 1 -w 1 with the cable out, in rounds of its own after those: it waits its
          whole second, and an idle second before a timed run would slow whichever came next
  floor   plugcheck-cli --version, arping -V and /bin/true: starting and ending a process, no socket
  listen  peak RSS of plugcheck-cli --listen SECONDS --json, idle and while host b floods it
          (measured by GNU time, see spawn_rss)
  watch   plugcheck-cli --watch 10 left running for a minute: its wake-ups and peak RSS

Every program is started by the same launcher: posix_spawn from this process (which enters the
host's namespace first), wait4 for the exit status and the child's rusage. Wall time is spawn to
reaped; CPU is the child's user + system time.
Usage: cli_processes.py OUT.json PLUGCHECK_CLI [--runs N] [--slow-runs N] [--listen-runs N] [--listen-seconds S]
                        [--watch-seconds S]
Needs root (the lab)."""
import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "scripts", "lab")
CLONE_NEWNET = 0x40000000
HOST_B = "198.51.100.2"

# Sent from host b to host a's port 4000 as fast as the socket takes it, for SECONDS; prints the
# number sent. Random sizes 0..9000 bytes, as the window's flood.
FLOODER = """
import os, random, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payloads = [os.urandom(random.randint(0, 9000)) for _ in range(256)]
end = time.monotonic() + float(sys.argv[1])
sent = 0
while time.monotonic() < end:
    for p in payloads:
        try:
            s.sendto(p, ("198.51.100.1", 4000))
            sent += 1
        except OSError:
            pass
print(sent)
"""


def log(*args):
    print("cli_processes:", *args, file=sys.stderr, flush=True)


def machine_namespaces():
    """The network namespaces this process and its ancestors started in, up to the outermost one
    it may read (PID 1's where it can): none of them may be the one the programs run in."""
    pid, inodes = os.getpid(), set()
    while pid > 0:
        try:
            inodes.add(os.stat(f"/proc/{pid}/ns/net").st_ino)
            with open(f"/proc/{pid}/status") as f:
                pid = int(next(line for line in f if line.startswith("PPid:")).split()[1])
        except (PermissionError, FileNotFoundError):
            break
    return inodes


class Hosts:
    """Host a of each lab, entered in turn by this (single-threaded) process before each spawn, so
    that every program starts in the host it is meant for; refuses to go on in the machine's own
    network namespace."""

    def __init__(self, ns_paths):
        self.machine = machine_namespaces()
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fds = {name: os.open(path, os.O_RDONLY) for name, path in ns_paths.items()}

    def enter(self, name):
        if self.libc.setns(self.fds[name], CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        if os.stat("/proc/self/ns/net").st_ino in self.machine:
            raise SystemExit("cli_processes.py: still in the machine's own network namespace; refusing")


def spawn(argv):
    """Runs argv to its end; its wall and CPU time (ms) and exit code."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.monotonic_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, status, usage = os.wait4(pid, 0)
        end = time.monotonic_ns()
    finally:
        os.close(devnull)
    return {"wall_ms": (end - start) / 1e6, "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1000,
            "exit": os.waitstatus_to_exitcode(status)}


def spawn_rss(argv):
    """Runs argv to its end under GNU time; its peak RSS (KiB) and exit code. A child of this
    process would report this process's own RSS as its peak when that is the larger (Linux keeps
    the high-water mark across exec); GNU time is small enough not to mask the program's."""
    with tempfile.NamedTemporaryFile("r") as out:
        r = spawn(["/usr/bin/time", "-q", "-f", "%M %x", "-o", out.name] + argv)
        rss, code = out.read().split()[-2:]
    return {"rss_kib": int(rss), "exit": int(code), "wall_ms": r["wall_ms"]}


def rounds(programs, runs, hosts):
    """runs rounds of every program (name -> (host, argv)), each started in its host; the order
    turns about from round to round (after one warm-up each)."""
    names = list(programs)
    for name in names:
        hosts.enter(programs[name][0])
        spawn(programs[name][1])
    out = []
    for i in range(runs):
        order = names[i % len(names):] + names[:i % len(names)]
        if (i // len(names)) % 2:
            order.reverse()
        r = {}
        for name in order:
            hosts.enter(programs[name][0])
            r[name] = spawn(programs[name][1])
        out.append(r)
    return out


def carrier(lab, host):
    text = subprocess.run(["ip", "-n", f"{lab}-{host}", "link", "show", "eth0"], capture_output=True, text=True).stdout
    return "NO-CARRIER" not in text


def set_link(lab, plugged):
    subprocess.run(["bash", LAB, "plug" if plugged else "unplug", lab, "a"], check=True)
    deadline = time.monotonic() + 5
    while carrier(lab, "a") != plugged:
        if time.monotonic() > deadline:
            raise RuntimeError("the lab link did not change state")
        time.sleep(0.01)
    time.sleep(0.2)


def listen_rounds(lab, cli, runs, seconds):
    argv = [cli, "--listen", f"{seconds:g}", "--json"]
    out = []
    for i in range(runs):
        r = {}
        for flooded in ((False, True) if i % 2 == 0 else (True, False)):
            if not flooded:
                r["idle"] = spawn_rss(argv)
                continue
            flooder = subprocess.Popen(["ip", "netns", "exec", f"{lab}-b", sys.executable, "-c", FLOODER,
                                        f"{seconds + 0.5:g}"], stdout=subprocess.PIPE, text=True)
            time.sleep(0.2)  # the flood is going when the listener starts
            r["flooded"] = spawn_rss(argv)
            r["flooded_sent"] = int(flooder.communicate(timeout=seconds + 30)[0].strip() or 0)
        log(f"listen run {i + 1}: idle {r['idle']['rss_kib']} KiB, flooded {r['flooded']['rss_kib']} KiB")
        out.append(r)
    return out


def context_switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                total += sum(int(line.split()[1]) for line in f
                             if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass
    return total


def watch_round(cli, every, seconds):
    """A watch checking every `every` s, left running for `seconds`: its context switches (all
    threads) from its first second on, and its peak RSS (VmHWM: the program's own memory, read
    before it is told to stop with SIGTERM)."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        pid = os.posix_spawn(cli, [cli, "--watch", f"{every:g}"], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    finally:
        os.close(devnull)
    time.sleep(1)
    before = context_switches(pid)
    time.sleep(seconds)
    switches = context_switches(pid) - before
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    os.kill(pid, 15)
    _, status, _ = os.wait4(pid, 0)
    r = {"every_s": every, "seconds": seconds, "context_switches": switches, "rss_kib": rss,
         "exit": os.waitstatus_to_exitcode(status)}
    log(f"watch: {r}")
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("cli")
    parser.add_argument("--runs", type=int, default=200)  # rounds of the programs that answer in milliseconds
    parser.add_argument("--slow-runs", type=int, default=40)  # arping with the cable out: a second each
    parser.add_argument("--listen-runs", type=int, default=5)
    parser.add_argument("--listen-seconds", type=float, default=2.0)
    parser.add_argument("--watch-seconds", type=float, default=60.0)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("cli_processes.py: run as root (the network lab needs it)")
    arping = shutil.which("arping") or sys.exit("cli_processes.py: no arping (Debian's iputils-arping)")
    cli = os.path.abspath(args.cli)
    labs = {"up": f"cbu{os.getpid()}", "out": f"cbo{os.getpid()}"}
    results = {}
    try:
        for lab in labs.values():
            subprocess.run(["bash", LAB, "up", lab], check=True)
        set_link(labs["out"], False)
        hosts = Hosts({state: f"/run/netns/{lab}-a" for state, lab in labs.items()})
        arp = [arping, "-c", "1", "-w", "1", "-I", "eth0", HOST_B]
        fast = {"cli_up": ("up", [cli, "--early"]), "arping_up": ("up", arp), "cli_out": ("out", [cli, "--early"])}
        both = rounds(fast, args.runs, hosts)
        results["up"] = [{"cli": r["cli_up"], "arping": r["arping_up"]} for r in both]
        results["out"] = [{"cli": r["cli_out"]} for r in both]
        results["arping_out"] = [r["arping_out"] for r in rounds({"arping_out": ("out", arp)}, args.slow_runs, hosts)]
        log(f"link up: {results['up'][-1]}; cable out: {results['out'][-1]}, arping {results['arping_out'][-1]}")
        results["floor"] = rounds({name: ("up", argv) for name, argv in (
            ("cli_version", [cli, "--version"]), ("arping_version", [arping, "-V"]), ("true", [shutil.which("true")]))},
            args.runs, hosts)
        hosts.enter("up")
        results["listen"] = listen_rounds(labs["up"], cli, args.listen_runs, args.listen_seconds)
        results["watch"] = [watch_round(cli, 10, args.watch_seconds)]
    finally:
        for lab in labs.values():
            subprocess.run(["bash", LAB, "down", lab], check=False)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
