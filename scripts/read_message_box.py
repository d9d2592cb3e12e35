#!/usr/bin/python3
"""Reads the message box a program shows, through the accessibility bus, as a screen reader
would: waits for a window captioned "信息：" of the named application, prints its text, and with
--press presses its OK button; with --answer NAME a question's button of that name (是, 否).

usage: read_message_box.py APPLICATION [--press | --answer NAME] [--timeout SECONDS]
Run with Debian's python3 (python3-pyatspi) inside the session whose bus the program uses.
"""
import argparse
import sys
import time

import pyatspi

from atspi_nodes import application, descendants, press

CAPTION = "信息："


def find_box(name):
    app = application(name)
    for window in app or []:
        if window is not None and window.name == CAPTION:
            return window
    return None


def box_text(box):
    texts = []
    for node in descendants(box):
        if node.getRole() != pyatspi.ROLE_LABEL:
            continue
        try:
            text = node.queryText().getText(0, -1)
        except NotImplementedError:
            text = node.name
        if text:
            texts.append(text)
    return "\n".join(texts)


def press_ok(box, name=None):
    for node in descendants(box):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and (name is None or node.name == name):
            return press(node)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--press", action="store_true")
    parser.add_argument("--answer")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        box = find_box(args.application)
        if box is not None:
            text = box_text(box)
            if text:
                print(text)
                if (args.press or args.answer) and not press_ok(box, args.answer):
                    print(f"no button {args.answer or 'OK'} to press", file=sys.stderr)
                    return 1
                return 0
        time.sleep(0.2)
    print(f"no message box of {args.application} within {args.timeout} s", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
