#!/usr/bin/env python3
"""Kill the messages of unwanted senders in the areas listed in VORNAFEL.CFG.

What a sysop might write instead of vornafel: it reads PATH: and NAME: lines
from VORNAFEL.CFG in the current directory, deletes every NNN.MSG whose sender
is listed, and prints the same report (CR LF line ends).
"""

import os
import sys


def load_config(filename="VORNAFEL.CFG"):
    paths, names = [], set()
    with open(filename, "rb") as f:
        for line in f.read().splitlines():
            line = line.strip()
            key, value = line[:5].upper(), line[5:].strip(b" ")
            if key == b"PATH:":
                paths.append(value)
            elif key == b"NAME:":
                names.add(value.upper())
            elif line:
                sys.exit("bad line in %s: %r" % (filename, line))
    return paths, names


def sender(header):
    """The sender field, trimmed, up to its NUL."""
    return header[:36].ljust(36, b" ").strip(b" ").split(b"\0", 1)[0]


def message_number(name):
    base, _, ext = name.partition(".")
    if ext.upper() != "MSG" or not base.isdigit():
        return 0
    return int(base)


def purge(directory, names, out):
    deleted = 0
    found = False
    try:
        entries = os.scandir(directory)
    except OSError:
        entries = None
    if entries is not None:
        with entries:
            for entry in entries:
                if not entry.name.upper().endswith(".MSG") or not entry.is_file():
                    continue
                found = True
                number = message_number(entry.name)
                if number < 1:
                    continue
                with open(entry.path, "rb") as f:
                    header = f.read(190)
                who = sender(header)
                if who.upper() in names:
                    os.unlink(entry.path)
                    deleted += 1
                    line = b"Killed message # %d " % number
                    out.write(line.ljust(23) + b"from: " + who + b"\r\n")
    if found:
        out.write(b"\r\n")
    else:
        out.write(b"\r\n\a" + b" " * 13 + b"** No Files **\r\n\r\n")
    return deleted


def main():
    paths, names = load_config()
    out = sys.stdout.buffer
    total = 0
    for path in paths:
        shown = path.upper() if path.endswith(b"\\") else path.upper() + b"\\"
        directory = path.replace(b"\\", b"/").decode("latin-1")
        out.write(b"\r\nScanning " + shown + b" ...\r\n\r\n")
        deleted = purge(directory, names, out)
        total += deleted
        out.write(b"\r\nTotal of %d messages deleted from %s\r\n\r\n" % (deleted, shown))
    out.write(b"\r\n %d Messages Deleted\r\n" % total)


if __name__ == "__main__":
    main()
