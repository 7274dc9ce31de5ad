#!/usr/bin/env python3
"""The window's link map (plugcheck.map) against the console program's own code.

The window broadcasts along the route only: the interface list, the sends out one interface and
the arrival adapter of each datagram are plugcheck-cli.exe's. They sit in object files of their
own, and no object file of the window may pull one in from its archive (the linker keeps every
function of a pulled object: mingw-w64's linker script keeps each .eh_frame).
Usage: window_link_test.py plugcheck.map
"""
import re
import sys

CONSOLE_ONLY = ["IdUDPServerLinks.cpp", "LinkSocket_winsock.cpp", "Interfaces_win.cpp",
                "BestInterface_win.cpp", "NetInterface.cpp", "WideText_win.cpp"]
# What the window must link: without them the map is not the window's (or its format changed).
WINDOW = ["IdUDPServer.cpp", "UdpSocket_winsock.cpp", "Unit1.cpp"]


def main():
    text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    start = text.find("Archive member included to satisfy reference by file (symbol)")
    end = text.find("\nDiscarded input sections", start)
    if start < 0 or end < 0:
        sys.exit("no archive member list in " + sys.argv[1])
    # Each pulled member, on a line of its own, followed by the file and symbol that pulled it.
    members = re.findall(r"^\S*\((\S+?)\.obj\)\s*$", text[start:end], re.M)
    pulled = {m: re.search(r"^\S*\(" + re.escape(m) + r"\.obj\)\s*\n\s+(.*)$", text[start:end], re.M).group(1)
              for m in members}
    missing = [w for w in WINDOW if w not in pulled]
    if missing:
        sys.exit("the map does not show the window's own objects: " + ", ".join(missing))
    wrong = [f"{m}, pulled by {pulled[m]}" for m in CONSOLE_ONLY if m in pulled]
    if wrong:
        sys.exit("the window links the console program's code:\n  " + "\n  ".join(wrong))
    print(f"{len(pulled)} archive members; none of {', '.join(CONSOLE_ONLY)}")


if __name__ == "__main__":
    main()
