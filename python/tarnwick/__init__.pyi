from collections.abc import Sequence
from os import PathLike
from typing import Any, Iterator, overload

import numpy as np
import numpy.typing as npt

from ._errors import Error as Error
from ._errors import PluginCrashed as PluginCrashed
from ._errors import PluginLoadError as PluginLoadError
from ._errors import PluginTimeout as PluginTimeout

_Path = str | PathLike[str]
_Automation = Sequence[tuple[str | int, float, int]]

class Parameter:
    index: int
    id: int | None
    name: str
    label: str
    symbol: str
    value: float
    @property
    def display(self) -> str | None: ...

class Parameters(Sequence[Parameter]):
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, key: int | str) -> Parameter: ...
    @overload
    def __getitem__(self, key: slice) -> Sequence[Parameter]: ...
    def __iter__(self) -> Iterator[Parameter]: ...

class Plugin:
    @property
    def name(self) -> str: ...
    @property
    def vendor(self) -> str: ...
    @property
    def format(self) -> str: ...
    @property
    def path(self) -> str | None: ...
    @property
    def isolated(self) -> bool: ...
    @property
    def latency(self) -> int: ...
    @property
    def tail(self) -> int | float | None: ...
    @property
    def parameters(self) -> Parameters: ...
    def set(self, **settings: float) -> None: ...
    def process(
        self,
        audio: npt.ArrayLike,
        sample_rate: float,
        *,
        block_size: int = 512,
        precision: int = 32,
        automation: _Automation | None = None,
        reset: bool = True,
    ) -> npt.NDArray[np.float32] | npt.NDArray[np.float64]: ...
    def reset(self) -> None: ...
    state: bytes
    def load_preset(self, path: _Path) -> None: ...
    def save_preset(self, path: _Path) -> None: ...

def load(path: _Path, *, isolated: bool = False, timeout: float | None = None) -> Plugin: ...
def Tarnwick(**settings: float) -> Plugin: ...
def render_file(
    input: _Path,
    output: _Path,
    plugin: Plugin | None = None,
    *,
    set: dict[str, float] | None = None,
    automate: Sequence[tuple[str | int, float, int | str]] | None = None,
    block_size: int = 512,
    precision: int = 32,
    format: str | None = None,
    bits: int | None = None,
    tail: str | float | None = None,
) -> dict[str, Any]: ...
def render_manifest(
    path: _Path,
    *,
    output_folder: _Path | None = None,
    jobs: int | None = None,
    isolate: bool = False,
    timeout: float | None = None,
    status: _Path | None = None,
    resume: bool = False,
) -> list[dict[str, Any]]: ...
def loudness(audio: npt.ArrayLike, sample_rate: float) -> dict[str, Any]: ...
