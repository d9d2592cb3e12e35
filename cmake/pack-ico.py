#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file (.ico), each size as its own PNG entry.

Usage: pack-ico.py OUT.ico SIZE:FILE.png ...
Windows (since Vista) and Wine read PNG entries of every size.
"""
import struct
import sys


def main(argv):
    out, entries = argv[1], []
    for arg in argv[2:]:
        size, path = arg.split(":", 1)
        with open(path, "rb") as f:
            entries.append((int(size), f.read()))
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory, images = b"", b""
    for size, data in entries:
        side = 0 if size >= 256 else size  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + directory + images)


if __name__ == "__main__":
    main(sys.argv)
