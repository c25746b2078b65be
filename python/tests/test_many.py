"""decode_files: many files in threads, in the order given, failures in
their place, few files in flight."""
import os
import shutil

import pytest

import nxpdf417

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def folder_of_files(tmp_path, count):
    """count files: copies of the fixtures, one missing file, one that is no
    picture, in a fixed mixed order."""
    names = ["text.png", "eci.png", "macro.png", "pages.tif"]
    paths = []
    for i in range(count):
        if i == 7:
            paths.append(str(tmp_path / "missing.png"))
            continue
        if i == 11:
            bad = tmp_path / "bad.png"
            bad.write_text("no picture")
            paths.append(str(bad))
            continue
        path = tmp_path / f"{i:03d}-{names[i % len(names)]}"
        shutil.copy(os.path.join(FIXTURES, names[i % len(names)]), path)
        paths.append(str(path))
    return paths


def serial(path):
    try:
        return nxpdf417.decode_file(path)
    except Exception as e:
        return e


def same(a, b):
    if isinstance(a, Exception):
        return type(a) is type(b) and str(a) == str(b) and a.symbols == b.symbols
    return a == b


@pytest.mark.parametrize("workers", [1, 3, 8])
def test_results_in_the_order_given_as_one_thread_gives_them(tmp_path, workers):
    paths = folder_of_files(tmp_path, 40)
    results = list(nxpdf417.decode_files(paths, workers=workers))
    assert [p for p, _ in results] == paths
    for path, result in results:
        assert same(result, serial(path)), path
    assert isinstance(results[7][1], FileNotFoundError)
    assert isinstance(results[11][1], ValueError)
    assert sum(len(r) for _, r in results if not isinstance(r, Exception)) > 40


def test_few_files_in_flight_and_an_early_stop(tmp_path):
    paths = folder_of_files(tmp_path, 30)
    taken = []

    def lazily():
        for p in paths:
            taken.append(p)
            yield p

    files = nxpdf417.decode_files(lazily(), workers=2)
    for done, (path, _) in enumerate(files, start=1):
        assert len(taken) - done <= 4  # at most twice the workers read ahead
        if done == 10:
            break
    files.close()
    assert len(taken) <= 14


def test_arguments_it_does_not_take():
    with pytest.raises(ValueError, match=r"workers is 0: accepted None or an int of at least 1"):
        next(nxpdf417.decode_files(["x.png"], workers=0))
    with pytest.raises(ValueError, match=r"max_count is 501: accepted 1 to 500"):
        next(nxpdf417.decode_files(["x.png"], max_count=501))
