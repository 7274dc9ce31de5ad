#!/usr/bin/python3
"""Process-level measurements for bench/run, each program inside host a of a private network lab
(scripts/lab) on a private Xvfb display:

  start -> window mapped -> close asked (WM_DELETE_WINDOW) -> port 4000 free -> exited, peak RSS,
  for plugcheck, a bare Qt window and the middle baseline (the bare window with a UDP socket and a
  thread) on Linux, and for plugcheck.exe and a bare Win32 window (Wine);
  context switches of every thread of the idle program over 10 s.

Usage: processes.py OUT.json --linux PLUGCHECK BARE_QT MIDDLE_QT [--wine PLUGCHECK_EXE BARE_WIN32 PREFIX] [--runs N]
Needs root (the lab). Prints nothing but progress on stderr; writes the results as JSON."""
import argparse
import ctypes
import json
import os
import socket
import subprocess
import sys
import threading
import time

from Xlib import X, display, protocol

HERE = os.path.dirname(os.path.abspath(__file__))
LAB = os.path.join(HERE, "..", "scripts", "lab")
WINE_ENV = os.path.join(HERE, "..", "tests", "wine", "wine-env.sh")
CLONE_NEWNET = 0x40000000
TITLE = "Form1"


def log(*args):
    print("processes:", *args, file=sys.stderr, flush=True)


class Xvfb:
    def __enter__(self):
        # Xvfb picks a free display number and writes it to the pipe once it takes connections.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0",
                                      "1024x768x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


class Lab:
    """Hosts NAME-a and NAME-b from scripts/lab, removed again on every path."""

    def __enter__(self):
        self.name = f"bench{os.getpid()}"
        subprocess.run(["bash", LAB, "up", self.name], check=True)
        self.ns_a = f"/run/netns/{self.name}-a"
        return self

    def __exit__(self, *exc):
        subprocess.run(["bash", LAB, "down", self.name], check=False)

    def exec_argv(self, argv):
        return ["bash", LAB, "exec", self.name, "a"] + argv


def machine_namespace():
    """The inode of the machine's own network namespace: PID 1's, or where that cannot be read,
    that of the outermost ancestor of this process that can."""
    pid, inode = os.getpid(), None
    while pid > 0:
        try:
            inode = os.stat(f"/proc/{pid}/ns/net").st_ino
            with open(f"/proc/{pid}/status") as f:
                pid = int(next(line for line in f if line.startswith("PPid:")).split()[1])
        except (PermissionError, FileNotFoundError):
            break
    return inode


MACHINE_NAMESPACE = machine_namespace()


def in_lab_host():
    here = os.stat("/proc/thread-self/ns/net").st_ino
    return here not in (MACHINE_NAMESPACE, os.stat("/proc/self/ns/net").st_ino)


class PortWatcher(threading.Thread):
    """From start(), binds port 4000 inside the namespace every 0.2 ms until it succeeds; notes when."""

    def __init__(self, ns_path):
        super().__init__(daemon=True)
        self.ns_path = ns_path
        self.free_at = None
        self.stop = False

    def run(self):
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(self.ns_path, os.O_RDONLY)
        ok = libc.setns(fd, CLONE_NEWNET) == 0
        os.close(fd)
        if not ok or not in_lab_host():
            return
        while not self.stop:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                s.bind(("0.0.0.0", 4000))
                self.free_at = time.monotonic()
                return
            except OSError:
                pass
            finally:
                s.close()
            time.sleep(0.0002)


def find_mapped(d, deadline):
    """Waits for the MapNotify of a top-level window titled TITLE; returns it."""
    while time.monotonic() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.MapNotify:
                try:
                    if e.window.get_wm_name() == TITLE:
                        return e.window
                except Exception:
                    pass
        time.sleep(0.0005)
    raise RuntimeError("the window was never mapped")


def close(d, window):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()


def context_switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def run_once(lab, xdisplay, argv, env, watch_port, idle_seconds=0):
    """Starts argv in host a, waits for its window, optionally counts its context switches while
    idle, asks it to close; returns the timings (s), peak RSS (KiB) and the idle count."""
    d = display.Display(xdisplay)
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    full_env = dict(os.environ, DISPLAY=xdisplay, **env)
    start = time.monotonic()
    proc = subprocess.Popen(lab.exec_argv(argv), env=full_env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        window = find_mapped(d, start + 60)
        mapped = time.monotonic()
        switches = None
        time.sleep(0.3)  # the close measured is the close, not the tail of start-up
        if idle_seconds:
            time.sleep(0.7)  # let start-up settle
            before = context_switches(proc.pid)
            time.sleep(idle_seconds)
            switches = context_switches(proc.pid) - before
        watcher = PortWatcher(lab.ns_a) if watch_port else None
        asked = time.monotonic()
        if watcher:
            watcher.start()
        close(d, window)
        _, status, usage = os.wait4(proc.pid, 0)
        exited = time.monotonic()
        if watcher:
            watcher.join(5)
            watcher.stop = True
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if proc.poll() is None and proc.returncode is None:
            proc.kill()
            proc.wait()
        d.close()
    return {
        "start_to_mapped_s": mapped - start,
        "close_to_exit_s": exited - asked,
        "start_to_exit_s": exited - start - (asked - mapped) if not idle_seconds else None,
        "port_free_ms": (watcher.free_at - asked) * 1000 if watcher and watcher.free_at else None,
        "peak_rss_kib": usage.ru_maxrss,
        "exit_code": proc.returncode,
        "idle_context_switches": switches,
    }


def wine_environment(prefix):
    out = subprocess.run(["bash", "-c", f'source "{WINE_ENV}" && wine_env "$1" && wine_init_prefix && env -0',
                          "wine-env", prefix], check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    return {k: env[k] for k in ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES", "LD_PRELOAD") if k in env}


def measure(pairs, runs, lab, xdisplay, env, watch_port):
    results = {name: [] for name, _ in pairs}
    for name, argv in pairs:  # warm-up: caches, and for Wine the prefix's own services
        run_once(lab, xdisplay, argv, env, False)
    for i in range(runs):
        for name, argv in (pairs if i % 2 == 0 else pairs[::-1]):
            r = run_once(lab, xdisplay, argv, env, watch_port)
            log(f"{name} run {i + 1}: {r}")
            results[name].append(r)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--linux", nargs=3, metavar=("PLUGCHECK", "BARE_QT", "MIDDLE_QT"), required=True)
    parser.add_argument("--wine", nargs=3, metavar=("PLUGCHECK_EXE", "BARE_WIN32", "PREFIX"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("processes.py: run as root (the network lab needs it)")

    results = {}
    with Xvfb() as xvfb, Lab() as lab:
        qt_env = {"QT_QPA_PLATFORM": "xcb"}
        linux = [("plugcheck", [os.path.abspath(args.linux[0])]), ("bare_qt", [os.path.abspath(args.linux[1])]),
                 ("middle_qt", [os.path.abspath(args.linux[2])])]
        results["linux"] = measure(linux, args.runs, lab, xvfb.name, qt_env, True)
        linux = linux[:2]
        results["idle"] = {}
        for name, argv in linux:
            r = run_once(lab, xvfb.name, argv, qt_env, False, args.idle_seconds)
            log(f"{name} idle: {r['idle_context_switches']} context switches in {args.idle_seconds} s")
            results["idle"][name] = r["idle_context_switches"]
        if args.wine:
            env = wine_environment(args.wine[2])
            server = subprocess.Popen(lab.exec_argv(["wineserver", "-f", "-p"]), env=dict(os.environ, **env))
            try:
                wine = [("plugcheck_exe", ["wine", os.path.abspath(args.wine[0])]),
                        ("bare_win32", ["wine", os.path.abspath(args.wine[1])])]
                results["wine"] = measure(wine, args.runs, lab, xvfb.name, env, True)
                r = run_once(lab, xvfb.name, wine[0][1], env, False, args.idle_seconds)
                results["idle"]["plugcheck_exe"] = r["idle_context_switches"]
            finally:
                subprocess.run(lab.exec_argv(["wineserver", "-k"]), env=dict(os.environ, **env), check=False)
                server.wait(30)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
