"""Pictures per second of nxpdf417.decode with 1 and with 2 threads (the
interpreter lock is released while a picture is decoded), over 200 pictures
of real zint symbols (the Python tests' fixtures) pasted, scaled and turned
onto 1200 x 900 grey pages; and with decode_file over the same pictures
saved as PNG files. A program, not a test:

    /usr/bin/python3 bench/python/bench_threads.py [--pictures N] [--threads 1,2]

(nxpdf417 must be importable: run it with the Python of the environment it
is installed in.) Wall-clock time: run it on an otherwise idle machine; the
load average is printed beside the figures, and so are the cores this
process kept busy (processor seconds a wall second), which show the threads
running at once even on a loaded machine.
"""
import argparse
import concurrent.futures
import os
import tempfile
import time

import numpy as np
from PIL import Image

import nxpdf417

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tests", "fixtures")


def pictures(count):
    symbols = [Image.open(os.path.join(FIXTURES, name)).convert("L")
               for name in ("text.png", "eci.png", "macro.png")]
    rng = np.random.default_rng(417)
    out = []
    for i in range(count):
        page = Image.new("L", (1200, 900), 255)
        symbol = symbols[i % len(symbols)]
        scale = 1.0 + (i % 3) * 0.5
        symbol = symbol.resize((int(symbol.width * scale), int(symbol.height * scale)), Image.NEAREST)
        symbol = symbol.rotate(float(rng.uniform(-40, 40)), resample=Image.BILINEAR, expand=True, fillcolor=255)
        x = int(rng.integers(0, max(1, page.width - symbol.width)))
        y = int(rng.integers(0, max(1, page.height - symbol.height)))
        page.paste(symbol, (x, y))
        out.append(np.asarray(page))
    return out


def rate(call, items, threads):
    """(pictures a second, processor seconds a wall second, results)."""
    start, cpu = time.perf_counter(), time.process_time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        results = list(pool.map(call, items))
    wall = time.perf_counter() - start
    return len(items) / wall, (time.process_time() - cpu) / wall, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pictures", type=int, default=200)
    parser.add_argument("--threads", default="1,2")
    args = parser.parse_args()
    threads = [int(t) for t in args.threads.split(",")]
    images = pictures(args.pictures)
    print(f"{len(images)} pictures of 1200 x 900, {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f}")
    nxpdf417.decode(images[0])  # the first call's costs are not the rate's
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, image in enumerate(images):
            paths.append(os.path.join(folder, f"{i:03d}.png"))
            Image.fromarray(image).save(paths[-1])
        for name, call, items in (("decode (numpy)", nxpdf417.decode, images),
                                  ("decode_file (PNG)", nxpdf417.decode_file, paths)):
            base = None
            reference = None
            for t in threads:
                per_second, busy, results = rate(call, items, t)
                found = sum(len(r) for r in results)
                if reference is None:
                    reference = results
                same = "same symbols" if results == reference else "DIFFERENT symbols"
                base = base or per_second
                print(f"  {name:18} {t} thread{'s' if t > 1 else ' '}: {per_second:7.1f} pictures/s "
                      f"({per_second / base:.2f}x), {busy:.2f} cores busy, {found} symbols, {same}; "
                      f"load {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
