# Type stubs of posterink. The knobs of the look are keyword arguments whose
# names and ranges come from the compiled library (posterink.knobs()), so
# they are typed here by their values: an int, a float, a bool, or a
# choice's name. setup.py installs a copy with every knob of the library it
# built named and typed in place of each **knobs.
import os
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Protocol, Tuple, Union

import numpy
import numpy.typing

__version__: str

KnobValue = Union[int, float, bool, str]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

class _ProgressBar(Protocol):
    n: float
    total: Optional[float]
    def update(self, n: float = ...) -> Any: ...

Progress = Union[Callable[[float], Any], _ProgressBar, None]

class Knob(NamedTuple):
    name: str
    option: str
    description: str
    kind: str
    default: KnobValue
    minimum: float
    maximum: float
    choices: Tuple[str, ...]

class Look:
    def __init__(self, style: Optional[str] = None, **knobs: KnobValue) -> None: ...
    def replace(self, **knobs: KnobValue) -> Look: ...
    def to_dict(self) -> Dict[str, KnobValue]: ...
    def __getattr__(self, name: str) -> KnobValue: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def render(
    image: numpy.typing.ArrayLike,
    *,
    style: Optional[str] = None,
    look: Optional[Look] = None,
    bgr: bool = False,
    threads: int = 0,
    progress: Progress = None,
    out: Optional[numpy.ndarray] = None,
    exif_orientation: bool = True,
    colour_profile: bool = True,
    value_range: Optional[Tuple[float, float]] = None,
    **knobs: KnobValue,
) -> numpy.ndarray: ...
def convert(
    input_path: PathLike,
    output_path: PathLike,
    *,
    style: Optional[str] = None,
    look: Optional[Look] = None,
    threads: int = 0,
    quality: int = 92,
    format: Optional[str] = None,
    max_pixels: int = ...,
    progress: Progress = None,
    **knobs: KnobValue,
) -> None: ...
def knobs() -> List[Knob]: ...
def styles() -> Dict[str, str]: ...
def library_version() -> str: ...
def api_level() -> int: ...
def formats_read() -> str: ...
def formats_written() -> str: ...
