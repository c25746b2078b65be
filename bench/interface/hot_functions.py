#!/usr/bin/env python3
"""The decoder's functions in the order a first decode call reaches them.

Reads callgrind profiles (made with --demangle=no --dump-instr=yes
--compress-strings=no --compress-pos=no) of one decode call each and prints,
one per line, the text section of every function of the decoding library that
ran: the first profile's functions first, in the order a depth-first walk from
NxPDF417Decode meets them (callees in the order of their call sites), then
each further profile's functions not named yet, in the same way. The linker
lays the library's code out in this order, so that a first call brings in
few pages of code.

    hot_functions.py PROFILE... > hot_functions.txt
"""
import sys
from collections import defaultdict

LIBRARY = "libNxPDF417Decode"
ROOT = "NxPDF417Decode"


def read_profile(path):
    """The calls of each function of the library: (call site, callee) pairs."""
    calls = defaultdict(list)
    ran = set()
    ob = cob = ""
    fn = callee = None
    awaiting_site = False
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                ob = line[3:]
            elif line.startswith("fn="):
                fn = line[3:]
                if LIBRARY in ob:
                    ran.add(fn)
            elif line.startswith("cob="):
                cob = line[4:]
            elif line.startswith("cfn="):
                callee = line[4:]
            elif line.startswith("calls="):
                awaiting_site = True
            elif awaiting_site and line[:2] == "0x":
                awaiting_site = False
                if LIBRARY in ob and LIBRARY in (cob or ob) and fn is not None:
                    calls[fn].append((int(line.split()[0], 16), callee))
                cob = ""
    return calls, ran


def walk(calls, ran, named, order):
    seen = set()

    def visit(root):
        stack = [root]
        while stack:
            f = stack.pop()
            if f in seen:
                continue
            seen.add(f)
            if f in ran and f not in named:
                named.add(f)
                order.append(f)
            for _, callee in sorted(calls.get(f, []), reverse=True):
                if callee not in seen:
                    stack.append(callee)

    visit(ROOT)
    for f in sorted(ran):  # constructors and anything reached otherwise
        visit(f)


def main():
    named, order = set(), []
    for path in sys.argv[1:]:
        calls, ran = read_profile(path)
        walk(calls, ran, named, order)
    for f in order:
        if f.endswith(".cold") or f.startswith("0x"):
            continue
        print(".text." + f)


if __name__ == "__main__":
    main()
