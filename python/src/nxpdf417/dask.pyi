import os
from typing import Any, Iterable, Union

FIELDS: tuple[str, ...]

def records(path: Union[str, os.PathLike], max_count: int = ...) -> list[dict[str, Any]]: ...
def decode_bag(paths: Iterable[Union[str, os.PathLike]], *, max_count: int = ...,
               files_per_partition: int = ...) -> Any: ...
def decode_dataframe(paths: Iterable[Union[str, os.PathLike]], *, max_count: int = ...,
                     files_per_partition: int = ...) -> Any: ...
