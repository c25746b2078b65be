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
import subprocess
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


def demangled(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def section_names(functions):
    """The sections the functions' code lies in: a constructor or destructor
    is compiled once, in the section of its base-object form (C2, D2), and the
    profile may name it by its complete-object alias (C1, D1)."""
    bases = [f.replace("C1E", "C2E", 1) if "C1E" in f else f.replace("D1E", "D2E", 1) for f in functions]
    same = [a == b for a, b in zip(demangled(functions), demangled(bases))]
    return [b if ok else f for f, b, ok in zip(functions, bases, same)]


def main():
    named, order = set(), []
    for path in sys.argv[1:]:
        calls, ran = read_profile(path)
        walk(calls, ran, named, order)
    order = [f for f in order if not f.endswith(".cold") and not f.startswith("0x")]
    for f in section_names(order):
        print(".text." + f)


if __name__ == "__main__":
    main()
