from os import PathLike
from typing import Any, Callable, Sequence

_Path = str | PathLike[str]

def render_manifest(
    client: Any,
    manifest: _Path,
    *,
    output_folder: _Path | None = None,
    isolate: bool = True,
    timeout: float | None = None,
    status: _Path | None = None,
    resume: bool = False,
    gather: bool = False,
    progress: Callable[[dict[str, Any]], None] | None = None,
) -> list[dict[str, Any]]: ...
def main(argv: Sequence[str] | None = None) -> int: ...
