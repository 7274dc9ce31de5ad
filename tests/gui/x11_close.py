#!/usr/bin/python3
"""Asks every mapped top-level X window called NAME to close, as a window manager's close button
does (WM_DELETE_WINDOW). Exits 1 when there is no such window. Usage: x11_close.py NAME"""
import sys

from Xlib import X, display, protocol


def windows(window):
    try:
        children = window.query_tree().children
    except Exception:  # the window went away while we looked
        return
    for child in children:
        yield child
        yield from windows(child)


def main():
    name = sys.argv[1]
    d = display.Display()
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    closed = 0
    for w in windows(d.screen().root):
        try:
            if w.get_wm_name() != name or w.get_attributes().map_state != X.IsViewable:
                continue
        except Exception:  # the window went away while we looked
            continue
        event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        closed += 1
    d.flush()
    return 0 if closed else 1


if __name__ == "__main__":
    sys.exit(main())
