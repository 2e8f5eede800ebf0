#!/usr/bin/python3
"""Prints what a screen reader sees of one process over the AT-SPI bus.

Usage: atspi_tree.py PID
One line per object: depth, role name, name and the states that matter, tab-separated.
Exits 2 when the process does not appear on the bus within ten seconds.
"""
import sys
import time

import pyatspi

STATES = [
    ("focused", pyatspi.STATE_FOCUSED),
    ("checked", pyatspi.STATE_CHECKED),
    ("selected", pyatspi.STATE_SELECTED),
    ("enabled", pyatspi.STATE_ENABLED),
]


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def walk(node, depth, out):
    if node is None or depth > 20 or len(out) > 2000:
        return
    try:
        states = node.getState()
        flags = ",".join(name for name, state in STATES if states.contains(state))
        out.append("%d\t%s\t%s\t%s" % (depth, node.getRoleName(), node.name or "", flags))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1, out)
    except Exception as error:  # an object that went away while we read it
        out.append("%d\terror\t%s\t" % (depth, error))


def main():
    pid = int(sys.argv[1])
    deadline = time.time() + 10
    app = find_app(pid)
    while app is None and time.time() < deadline:
        time.sleep(0.2)
        app = find_app(pid)
    if app is None:
        print("no application with pid %d on the bus" % pid, file=sys.stderr)
        return 2
    out = []
    walk(app, 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
