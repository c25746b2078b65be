"""Decoding many files on a Dask cluster (or a local one): one record per
symbol, as a dask.bag or a Dask DataFrame.

    from distributed import Client, LocalCluster
    import nxpdf417.dask
    client = Client(LocalCluster(n_workers=2, threads_per_worker=1))
    frame = nxpdf417.dask.decode_dataframe(paths).compute()

The work runs on whatever distributed.Client is current (or Dask's default
scheduler without one); the workers need only this package and the files
under the same paths. A record is a plain dict (see ``records``), so the same
function serves other engines: under Spark, for instance,
``rdd.mapPartitions(lambda paths: (r for p in paths for r in records(p)))``.
Dask retries the files of a worker that is lost; each file gives its records
once.
"""
from __future__ import annotations

import os
from typing import Any, Iterable, Union

from . import decode_file

#: The fields of a record, in order.
FIELDS = ("path", "page", "index", "bytes", "text", "corners", "rows", "columns", "ec_level", "compact",
          "errors_corrected", "erasures_corrected", "orientation", "module_width", "reader_init", "macro",
          "eci", "error")


def _record(path: str, symbol: Any, index: int) -> dict:
    macro = symbol.macro
    return {
        "path": path, "page": symbol.page, "index": index, "bytes": symbol.bytes, "text": symbol.text,
        "corners": [list(c) for c in symbol.corners], "rows": symbol.rows, "columns": symbol.columns,
        "ec_level": symbol.ec_level, "compact": symbol.compact,
        "errors_corrected": symbol.errors_corrected, "erasures_corrected": symbol.erasures_corrected,
        "orientation": symbol.orientation, "module_width": symbol.module_width,
        "reader_init": symbol.reader_init,
        "macro": None if macro is None else {k: v for k, v in vars(macro).items() if v is not None},
        "eci": [[e.eci, e.offset] for e in symbol.eci], "error": None,
    }


def records(path: Union[str, os.PathLike], max_count: int = 500) -> list[dict]:
    """The records of one file: one per symbol, in page order (index counts
    the symbols of a page from 0); for a file that cannot be decoded, the
    records of the symbols decoded before and one record with page and index
    -1 and ``error`` set to "TypeName: message". Fields: FIELDS."""
    name = os.fspath(path)
    name = name if isinstance(name, str) else os.fsdecode(name)
    out = []
    error = None
    try:
        symbols = decode_file(name, max_count=max_count)
    except Exception as e:  # the file's failure becomes a record of its own
        symbols = getattr(e, "symbols", [])
        error = f"{type(e).__name__}: {e}"
    counts: dict = {}
    for symbol in symbols:
        index = counts.get(symbol.page, 0)
        counts[symbol.page] = index + 1
        out.append(_record(name, symbol, index))
    if error is not None:
        empty = dict.fromkeys(FIELDS)
        empty.update(path=name, page=-1, index=-1, error=error)
        out.append(empty)
    return out


def decode_bag(paths: Iterable[Union[str, os.PathLike]], *, max_count: int = 500, files_per_partition: int = 4):
    """A dask.bag of the records (see ``records``) of every file, in the
    order of paths; files_per_partition files make one task."""
    import dask.bag as db

    names = [os.fsdecode(os.fspath(p)) for p in paths]
    if not names:
        return db.from_sequence([], npartitions=1)
    bag = db.from_sequence(names, partition_size=max(1, int(files_per_partition)))
    return bag.map(records, max_count=max_count).flatten()


def _meta():
    import pandas as pd

    types = {"path": "object", "page": "int64", "index": "int64", "rows": "float64", "columns": "float64",
             "ec_level": "float64", "errors_corrected": "float64", "erasures_corrected": "float64",
             "orientation": "float64", "module_width": "float64"}
    return pd.DataFrame({f: pd.Series([], dtype=types.get(f, "object")) for f in FIELDS})


def decode_dataframe(paths: Iterable[Union[str, os.PathLike]], *, max_count: int = 500,
                     files_per_partition: int = 4):
    """The records of decode_bag as a Dask DataFrame, one row per symbol (and
    per file that failed), columns FIELDS. Number columns are float64 so that
    the rows of failed files can hold NaN there."""
    return decode_bag(paths, max_count=max_count, files_per_partition=files_per_partition).to_dataframe(
        meta=_meta())
