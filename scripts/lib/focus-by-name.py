#!/usr/bin/python3
"""Moves the launcher's keyboard focus to the entry of a given name, as a player who reads
the screen with a screen reader would: Tab (sent with xdotool to the focused window) until
the launcher's focused accessible object, read through AT-SPI, has that name. Needs the
session's accessibility bus enabled (org.a11y.Status IsEnabled) before the launcher starts.

    /usr/bin/python3 scripts/lib/focus-by-name.py NAME [TIMEOUT_SECONDS]

Exit status 0 once the entry has the focus; 1 when no Tab round reached it in time.
"""
import subprocess
import sys
import time

import pyatspi


def launcher():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.startswith("tarvsd-launcher"):
            return app
    return None


def focused_name(node, depth=0):
    """The name of the focused object under NODE, or None."""
    if node is None or depth > 12:
        return None
    try:
        if node.getState().contains(pyatspi.STATE_FOCUSED) and node.childCount == 0:
            return node.name
        for i in range(node.childCount):
            found = focused_name(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
    except Exception:  # the tree changes under us while a view switches: read it again
        return None
    return None


def main():
    name = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 20)
    seen = []
    while time.monotonic() < deadline:
        current = focused_name(launcher())
        if current == name:
            return 0
        if current is not None:
            seen.append(current)
            if seen.count(current) > 2:
                break  # a whole round and more without it
            subprocess.run(["xdotool", "key", "Tab"], check=False)
        time.sleep(0.15)
    print("no entry named %r reached by Tab; focused in turn: %s" % (name, seen), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
