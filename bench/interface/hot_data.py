#!/usr/bin/env python3
"""The decoder's constant tables in the order a decode call first reads them.

Reads valgrind lackey logs (--trace-mem=yes, with -v -v so that the log says
where the decoding library was loaded) of one decode call each, and prints
the section of every constant table of the library that was read, the
smallest first (so that the small ones share pages; a large table is
mostly read in part), in the order they were first read among tables of
one size. Used by hot_functions.sh.

    hot_data.py LIBRARY LOG...
"""
import bisect
import re
import subprocess
import sys


def tables(library):
    """(start, end, name) of the library's constant tables, by address."""
    out = subprocess.run(["nm", "-S", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "rR":
            start, size = int(parts[0], 16), int(parts[1], 16)
            if size > 0:
                found.append((start, start + size, parts[3]))
    return sorted(found)


def main():
    library, logs = sys.argv[1], sys.argv[2:]
    known = tables(library)
    starts = [t[0] for t in known]
    name = library.rsplit("/", 1)[-1]
    named, order = set(), []
    for log in logs:
        base = None
        reading = False
        with open(log, errors="replace") as f:
            for line in f:
                if base is None:
                    if "Reading syms from" in line:
                        reading = line.rstrip().endswith(name) or name in line
                    elif reading and "svma" in line:
                        m = re.search(r"svma 0x([0-9a-f]+), avma 0x([0-9a-f]+)", line)
                        if m:
                            base = int(m.group(2), 16) - int(m.group(1), 16)
                    continue
                if line[:1] != " " or line[1] not in "LSM":
                    continue
                address = int(line[3:].split(",", 1)[0], 16) - base
                i = bisect.bisect_right(starts, address) - 1
                if i >= 0 and address < known[i][1] and known[i][2] not in named:
                    named.add(known[i][2])
                    order.append((known[i][1] - known[i][0], len(order), known[i][2]))
    for _, _, table in sorted(order):
        print(".rodata." + table)


if __name__ == "__main__":
    main()
