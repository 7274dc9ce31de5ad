#!/usr/bin/python3
"""Presses a button the way a screen reader does: finds the push button called BUTTON in the
application called APP through the AT-SPI registry and calls the button's press action over D-Bus.
Waits up to 30 s for the button to show up; exits 1 when it does not or the action is refused.
Usage: atspi_press.py APP BUTTON"""
import sys
import time

import pyatspi


def find_button(node, name):
    """The first push button called `name` below `node`, depth first."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_PUSH_BUTTON and child.name == name:
            return child
        found = find_button(child, name)
        if found is not None:
            return found
    return None


def lookup(app_name, button_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == app_name:
            button = find_button(app, button_name)
            if button is not None:
                return button
    return None


def main():
    app_name, button_name = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 30  # a watchdog for the application's start, not a timing claim
    button = None
    while button is None:
        try:
            button = lookup(app_name, button_name)
        except Exception:  # the tree changed while it was walked; look again
            button = None
        if button is None:
            if time.monotonic() > deadline:
                print(f"atspi_press: no button {button_name!r} in an application {app_name!r}", file=sys.stderr)
                return 1
            time.sleep(0.1)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        print(f"atspi_press: {button_name!r} offers no Press action, only {names}", file=sys.stderr)
        return 1
    if not action.doAction(names.index("Press")):
        print(f"atspi_press: the application refused the Press action of {button_name!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
