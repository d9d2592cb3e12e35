#!/usr/bin/python3
"""Reads the downloads window of the program through the accessibility bus, as a screen reader
does: each row of the list (its cells), each button's name and whether it can be used, and the
totals line. With --choose N it chooses row N (from 0) as a screen reader does (the Selection
Table interface); with --press NAME it presses a button of that window.

usage: read_downloads.py APPLICATION [--choose N] [--press NAME] [--timeout SECONDS]
Run with Debian's python3 (python3-pyatspi) inside the session whose bus the program uses.
"""
import argparse
import sys
import time

import pyatspi

from atspi_nodes import application, descendants, press

BUTTONS = ("暂停", "继续", "取消", "重试", "打开文件夹", "清除已完成", "下载全部集数", "更改目录…")


def window(app):
    for node in app:
        if node is not None and node.name == "下载 - 木棉":
            return node
    return None


def table(node):
    for child in descendants(node):
        if child.getRole() == pyatspi.ROLE_TABLE and child.name == "下载列表":
            return child
    return None


def read(win):
    lines = []
    grid = table(win)
    if grid is not None:
        cells = grid.queryTable()
        for row in range(cells.nRows):
            texts = [cells.getAccessibleAt(row, column).name or "" for column in range(cells.nColumns)]
            chosen = " (chosen)" if cells.isRowSelected(row) else ""
            lines.append(f"row {row}{chosen}: " + " | ".join(texts))
    for node in descendants(win):
        role = node.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON and node.name in BUTTONS:
            enabled = node.getState().contains(pyatspi.STATE_ENABLED)
            lines.append(f"button {node.name}{'' if enabled else ' (disabled)'}")
        elif role == pyatspi.ROLE_LABEL and "个下载" in (node.name or ""):
            lines.append(f"totals: {node.name}")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--choose", type=int)
    parser.add_argument("--press")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()
    deadline = time.time() + args.timeout
    win = None
    while win is None and time.time() < deadline:
        app = application(args.application)
        win = window(app) if app is not None else None
        if win is None:
            time.sleep(0.2)
    if win is None:
        print("no downloads window", file=sys.stderr)
        return 1
    if args.choose is not None:
        table(win).queryTable().addRowSelection(args.choose)
        time.sleep(0.3)
    if args.press:
        for node in descendants(win):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == args.press:
                press(node)
                time.sleep(0.3)
                break
        else:
            print(f"no button {args.press}", file=sys.stderr)
            return 1
    print("\n".join(read(win)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
