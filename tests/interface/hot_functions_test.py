#!/usr/bin/env python3
"""The shared library's code lies as decoder/hot_functions.txt lists it.

Nearly every function the list names is in the library (a list gone stale
after functions were renamed or merged fails here: make it again with
bench/interface/hot_functions.sh), and the listed functions lie together, in
the listed order, with no other function among them (the link used the list).

    hot_functions_test.py LIBRARY LIST
"""
import subprocess
import sys
from collections import defaultdict


def main():
    library, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        listed = [line.strip()[len(".text."):] for line in f if line.startswith(".text.")]
    out = subprocess.run(["nm", "-n", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    symbols = [(int(p[0], 16), p[2]) for p in (line.split() for line in out.splitlines()) if len(p) == 3 and p[1] in "tTwW"]
    # Aliases (a constructor's two names) share an address: one function.
    addresses = sorted({address for address, _ in symbols})
    index = {address: i for i, address in enumerate(addresses)}
    where = {name: index[address] for address, name in symbols}
    names = defaultdict(list)
    for address, name in symbols:
        names[index[address]].append(name)
    functions = [names[i][0] for i in range(len(addresses))]
    present = [name for name in listed if name in where]
    if len(present) < 0.9 * len(listed):
        missing = [name for name in listed if name not in where]
        print(f"{len(missing)} of {len(listed)} listed functions are not in the library, e.g. {missing[:5]}")
        return 1
    places = [where[name] for name in present]
    if places != sorted(places):
        print("the listed functions are not in the listed order")
        return 1
    taken = set(places)
    between = [functions[i] for i in range(places[0], places[-1] + 1) if i not in taken]
    if between:
        print(f"{len(between)} functions not listed lie among the listed ones, e.g. {between[:5]}")
        return 1
    print(f"{len(present)} of {len(listed)} listed functions, together and in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
