"""Files per second of nxpdf417.dask.decode_bag on a local Dask cluster of
one worker process and of two (one thread each), over small pictures of
real zint symbols (the Python tests' fixtures, turned and moved on 500 x 400
pages), beside decode_files with 1 and 2 threads. A program, not a test:

    /usr/bin/python3 bench/python/bench_dask.py [--files N]

(run it with the Python of the environment nxpdf417 is installed in, on an
otherwise idle machine: wall-clock time; the load average is printed).
"""
import argparse
import os
import tempfile
import time

import numpy as np
from PIL import Image

import nxpdf417
import nxpdf417.dask as nxdask

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tests", "fixtures")


def make_files(folder, count):
    symbols = [Image.open(os.path.join(FIXTURES, n)).convert("L") for n in ("text.png", "eci.png")]
    rng = np.random.default_rng(1000)
    paths = []
    for i in range(count):
        page = Image.new("L", (500, 400), 255)
        symbol = symbols[i % 2].rotate(float(rng.uniform(-20, 20)), resample=Image.BILINEAR, expand=True,
                                       fillcolor=255)
        page.paste(symbol, (int(rng.integers(0, 500 - symbol.width)), int(rng.integers(0, 400 - symbol.height))))
        paths.append(os.path.join(folder, f"{i:04d}.png"))
        page.save(paths[-1])
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=1000)
    args = parser.parse_args()
    from distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as folder:
        paths = make_files(folder, args.files)
        print(f"{len(paths)} files of 500 x 400, {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f}")
        for workers in (1, 2):
            start = time.perf_counter()
            found = sum(len(r) for _, r in nxpdf417.decode_files(paths, workers=workers))
            wall = time.perf_counter() - start
            print(f"  decode_files, {workers} thread{'s' if workers > 1 else ' '}: {len(paths) / wall:7.1f} files/s, "
                  f"{found} symbols; load {os.getloadavg()[0]:.2f}")
        for workers in (1, 2):
            with LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                              dashboard_address=None) as cluster, Client(cluster):
                nxdask.decode_bag(paths[:20]).compute()  # workers started and warm
                start = time.perf_counter()
                records = nxdask.decode_bag(paths, files_per_partition=25).compute()
                wall = time.perf_counter() - start
            print(f"  Dask, {workers} worker{'s' if workers > 1 else ' '}:        {len(paths) / wall:7.1f} files/s, "
                  f"{len(records)} records; load {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
