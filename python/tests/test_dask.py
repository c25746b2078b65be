"""nxpdf417.dask on a local cluster of two worker processes over 200 files:
the records equal those of a serial run, each file's once; also when one
worker process is killed while the bag runs."""
import os
import signal
import time

import numpy as np
import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")
import nxpdf417  # noqa: E402
import nxpdf417.dask as nxdask  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """200 files: pages of 700 x 500 with a fixture symbol turned and moved,
    the multi-page TIFF every 50th, and one file that is no picture."""
    folder = tmp_path_factory.mktemp("many")
    symbols = [Image.open(os.path.join(FIXTURES, n)).convert("L") for n in ("text.png", "eci.png", "macro.png")]
    rng = np.random.default_rng(24)
    paths = []
    for i in range(200):
        path = folder / f"{i:03d}.png"
        if i == 77:
            path.write_text("no picture")
        elif i % 50 == 0:
            path = folder / f"{i:03d}.tif"
            path.write_bytes(open(os.path.join(FIXTURES, "pages.tif"), "rb").read())
        else:
            page = Image.new("L", (700, 500), 255)
            symbol = symbols[i % 3].rotate(float(rng.uniform(-30, 30)), resample=Image.BILINEAR, expand=True,
                                           fillcolor=255)
            page.paste(symbol, (int(rng.integers(0, 700 - symbol.width)), int(rng.integers(0, 500 - symbol.height))))
            page.save(path)
        paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def expected(files):
    """The records of a serial run."""
    return [r for p in files for r in nxdask.records(p)]


def test_bag_and_dataframe_equal_the_serial_run(files, expected, client):
    assert len({r["path"] for r in expected}) >= 190  # nearly every file has symbols
    assert [r["error"] is not None for r in expected].count(True) == 1
    records = nxdask.decode_bag(files).compute()
    assert records == expected
    frame = nxdask.decode_dataframe(files).compute()
    assert list(frame.columns) == list(nxdask.FIELDS)
    assert len(frame) == len(expected)
    assert list(frame["path"]) == [r["path"] for r in expected]
    assert list(frame["bytes"]) == [r["bytes"] for r in expected]
    assert list(frame["page"]) == [r["page"] for r in expected]


def test_a_worker_killed_while_the_bag_runs(files, expected, client):
    bag = nxdask.decode_bag(files, files_per_partition=1)
    futures = client.compute(bag.to_delayed())
    while sum(f.done() for f in futures) < 10:
        time.sleep(0.01)
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    assert sum(f.done() for f in futures) < len(futures) // 2  # killed well before the end
    os.kill(victim, signal.SIGKILL)
    parts = client.gather(futures)
    records = [r for part in parts for r in part]
    assert records == expected
    assert victim not in client.run(os.getpid).values()  # the worker process was replaced
