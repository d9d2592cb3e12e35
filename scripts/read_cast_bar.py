#!/usr/bin/python3
"""Reads the cast bar of the program's window through the accessibility bus, as a screen reader
does: the status label's text, each slider's name and value, each button's name and whether it
can be used, the check box and whether it is checked. With --set NAME VALUE it sets a slider's
value as a screen reader does (the Value interface); with --press NAME it presses a button.

usage: read_cast_bar.py APPLICATION [--set NAME VALUE] [--press NAME] [--timeout SECONDS]
Run with Debian's python3 (python3-pyatspi) inside the session whose bus the program uses.
"""
import argparse
import sys
import time

import pyatspi

from atspi_nodes import application, descendants, press

BAR = ("播放进度", "暂停", "继续", "停止", "音量", "自动下一集")


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def read(app):
    lines = []
    for node in descendants(app):
        role = node.getRole()
        if role == pyatspi.ROLE_LABEL and (node.name == "未投屏" or ("：" in (node.name or "") and " / " in node.name)):
            lines.append(f"status label: {node.name}")
        elif role == pyatspi.ROLE_SLIDER and node.name in BAR:
            value = node.queryValue()
            lines.append(f"slider {node.name}: {value.currentValue:g} of {value.minimumValue:g}..{value.maximumValue:g}"
                         f"{'' if enabled(node) else ' (disabled)'}")
        elif role == pyatspi.ROLE_PUSH_BUTTON and node.name in BAR:
            lines.append(f"button {node.name}{'' if enabled(node) else ' (disabled)'}")
        elif role == pyatspi.ROLE_CHECK_BOX and node.name in BAR:
            checked = node.getState().contains(pyatspi.STATE_CHECKED)
            lines.append(f"check box {node.name}: {'checked' if checked else 'not checked'}")
    return lines


def find(app, name, role):
    for node in descendants(app):
        if node.getRole() == role and node.name == name:
            return node
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--set", nargs=2, metavar=("NAME", "VALUE"))
    parser.add_argument("--press")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    deadline = time.time() + args.timeout
    app = None
    while app is None and time.time() < deadline:
        app = application(args.application)
        if app is None:
            time.sleep(0.5)
    if app is None:
        print(f"no application {args.application} on the accessibility bus", file=sys.stderr)
        return 1
    if args.set:
        slider = find(app, args.set[0], pyatspi.ROLE_SLIDER)
        if slider is None:
            print(f"no slider {args.set[0]}", file=sys.stderr)
            return 1
        slider.queryValue().currentValue = float(args.set[1])
        print(f"set {args.set[0]} to {args.set[1]}")
        return 0
    if args.press:
        button = find(app, args.press, pyatspi.ROLE_PUSH_BUTTON)
        if button is None:
            print(f"no button {args.press}", file=sys.stderr)
            return 1
        if not press(button):
            return 1
        print(f"pressed {args.press}")
        return 0
    lines = read(app)
    print("\n".join(lines))
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())
