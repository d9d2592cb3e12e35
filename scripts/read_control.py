#!/usr/bin/python3
"""Prints what a screen reader reads of one control of the program's windows, found by its
accessible name or by the caption that labels it (a drop-down reads as its chosen entry): an
edit box's text, a drop-down's chosen entry and its entries, else the name.

usage: read_control.py APPLICATION NAME [--timeout SECONDS]
Run with Debian's python3 (python3-pyatspi) inside the session whose bus the program uses.
"""
import argparse
import sys
import time

import pyatspi

from atspi_nodes import application, descendants


def describe(node):
    role = node.getRole()
    if role == pyatspi.ROLE_COMBO_BOX:
        entries = []
        for child in descendants(node):
            if child.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM) and child.name:
                entries.append(child.name)
        chosen = ""
        try:
            chosen = node.queryText().getText(0, -1)
        except NotImplementedError:
            pass
        return f"{chosen or node.name or '(none)'} of [{', '.join(entries)}]"
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return node.name


def labelled(node):
    """The control a caption label names, or None."""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR and relation.getNTargets() > 0:
            return relation.getTarget(0)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("name")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()
    deadline = time.time() + args.timeout
    while time.time() < deadline:
        app = application(args.application)
        for node in descendants(app) if app is not None else []:
            if node.name != args.name:
                continue
            target = labelled(node) if node.getRole() == pyatspi.ROLE_LABEL else node
            if target is not None:
                print(f"{args.name}: {describe(target)}")
                return 0
        time.sleep(0.2)
    print(f"no control named {args.name}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
