"""Flat-colour, ink-outlined posters of pictures, from numpy arrays and files.

    import posterink
    from PIL import Image

    poster = posterink.render(Image.open("photo.jpg"), levels=6)
    Image.fromarray(poster).save("poster.png")

render() takes any H x W x 3 (RGB, or BGR with bgr=True), H x W x 4 (with
alpha) or H x W (grey) uint8 array, or anything with the array interface,
and returns the poster as a numpy array. Every knob of the library's look is
a keyword argument of render(), convert() and Look(); knobs() lists them
with their ranges and styles() the named looks. The GIL is released while a
picture renders, so threads render in parallel; threads=0 (the default)
gives one picture every core.
"""
import inspect
import os
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple

import numpy

from . import _posterink
from ._posterink import Look

Look.__module__ = __name__

__all__ = ["render", "convert", "Look", "Knob", "knobs", "styles", "library_version",
           "api_level", "formats_read", "formats_written", "__version__"]

#: The package's version, that of the library it was built from.
__version__ = _posterink.__version__

library_version: Callable[[], str] = _posterink.library_version
api_level: Callable[[], int] = _posterink.api_level
formats_read: Callable[[], str] = _posterink.formats_read
formats_written: Callable[[], str] = _posterink.formats_written


class Knob(NamedTuple):
    """One knob of the look, as the library describes it."""

    name: str          #: the keyword: "levels"
    option: str        #: the command-line tool's option: "--levels"
    description: str   #: one line
    kind: str          #: "integer", "real", "boolean" or "choice"
    default: Any       #: the library's own look's value
    minimum: float     #: a real knob's minimum is exclusive when it is 0
    maximum: float
    choices: Tuple[str, ...]  #: a choice knob's names, else ()


def _typed(kind: str, value: float, choices: Tuple[str, ...]) -> Any:
    if kind == "integer":
        return int(value)
    if kind == "boolean":
        return bool(value)
    if kind == "choice":
        return choices[int(value)]
    return float(value)


def knobs() -> List[Knob]:
    """Every knob of the look, in the library's order."""
    table = []
    for entry in _posterink._knobs():
        entry = dict(entry)
        entry["default"] = _typed(entry["kind"], entry["default"], entry["choices"])
        table.append(Knob(**entry))
    return table


def styles() -> Dict[str, str]:
    """The named looks, each name with its one-line description."""
    return dict(_posterink._styles())


def _look(style: Optional[str], look: Optional[Look], changes: Dict[str, Any]) -> Look:
    if look is None:
        return Look(style, **changes)
    if style is not None:
        raise TypeError("give style or look, not both")
    if not isinstance(look, Look):
        raise TypeError(f"look must be a posterink.Look, not {type(look).__name__}")
    return look.replace(**changes) if changes else look


def _progress_function(progress: Any) -> Any:
    """A callable of the fraction done, for a callable or a tqdm bar."""
    if progress is None or not (hasattr(progress, "update") and hasattr(progress, "n")):
        return progress
    bar = progress
    if bar.total is None:
        bar.total = 1.0
    total = bar.total

    def advance(fraction: float) -> None:
        bar.update(fraction * total - bar.n)

    return advance


def render(image: Any, *, style: Optional[str] = None, look: Optional[Look] = None,
           bgr: bool = False, threads: int = 0, progress: Any = None,
           out: Optional[numpy.ndarray] = None, **changes: Any) -> numpy.ndarray:
    """The poster of a picture, as a numpy array."""
    pixels = image if isinstance(image, numpy.ndarray) else numpy.asarray(image)
    return _posterink._render(pixels, _look(style, look, changes), bool(bgr), int(threads),
                              _progress_function(progress), out)


def convert(input_path: "os.PathLike[str] | str", output_path: "os.PathLike[str] | str", *,
            style: Optional[str] = None, look: Optional[Look] = None, threads: int = 0,
            quality: int = 92, format: Optional[str] = None, max_pixels: int = _posterink.DEFAULT_MAX_PIXELS,
            progress: Any = None, **changes: Any) -> None:
    """Converts a picture file into a poster file."""
    _posterink._convert(os.fsencode(input_path), os.fsencode(output_path), format, int(quality),
                        int(max_pixels), _look(style, look, changes), int(threads),
                        _progress_function(progress))


def _knob_lines() -> str:
    lines = []
    for knob in knobs():
        if knob.kind == "choice":
            values = ", ".join(knob.choices)
        elif knob.kind == "boolean":
            values = "True or False"
        elif knob.kind == "real" and knob.minimum == 0:
            values = f"above 0, at most {knob.maximum:g}"
        else:
            values = f"{knob.minimum:g} to {knob.maximum:g}"
        lines.append(f"    {knob.name} ({knob.kind}, {values}; default {knob.default!r}):\n"
                     f"        {knob.description}")
    return "\n".join(lines)


def _style_lines() -> str:
    return "\n".join(f"    {name}: {text}" for name, text in styles().items())


_LOOK_ARGUMENTS = """\
style: the name of a style to start from (default the library's own look,
    "classic"); the knobs given change it:
{styles}
look: a posterink.Look to start from instead of a style.
Knobs of the look, each a keyword argument (a knob not given keeps the
style's or look's value):
{knobs}"""

render.__doc__ = """The poster of a picture, as a new numpy array of the same shape (or in out).

image: a uint8 array (or anything with the array interface, such as a Pillow
    image) of shape H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA, alpha
    kept). An array whose pixels lie side by side is used where it is, with
    any step between rows (a crop, a flipped view); other views are copied.
bgr: the channels are blue, green, red (OpenCV's order), in and out.
threads: 0 for one per core, 1 for the calling thread only, at most 1024.
progress: a callable given the fraction done (0 to 1) at least once per band
    of rows, or a tqdm bar; raising in it stops the render and the exception
    propagates. Ctrl-C stops a render with KeyboardInterrupt.
out: a writable uint8 array of the image's height and width to write into;
    its channels choose the poster's form (3 or 4 channels: colour, alpha
    from the image or 255; 1 or H x W: the poster's brightness). The look
    sees a picture with alpha composited over white, into every form.
{look}

Raises ValueError for a wrong shape, dtype or knob value, TypeError for an
unknown keyword, MemoryError, and on a stop (KeyboardInterrupt, an exception
of progress) leaves out all zero, never half a poster.
"""

convert.__doc__ = """Converts the picture at input_path into a poster at output_path.

The input is a picture told by its content (the formats of this build:
formats_read()); the output's format is format ("bmp", "png", "jpg",
"webp"; those of formats_written()) or else the output's extension. The output is replaced whole or not at all.
quality: the JPEG quality, 1 to 100. max_pixels: a larger picture is refused
before it is decoded (the tool's --max-pixels). threads, progress: as for
render().
{look}

Raises OSError with the library's message when a file cannot be read or
written, ValueError for an unknown format or a knob out of range.
"""

def _document() -> None:
    look_text = _LOOK_ARGUMENTS.format(styles=_style_lines(), knobs=_knob_lines())
    for function in (render, convert):
        function.__doc__ = function.__doc__.format(look=look_text)
        signature = inspect.signature(function)
        parameters = [p for p in signature.parameters.values() if p.kind != p.VAR_KEYWORD]
        parameters += [inspect.Parameter(knob.name, inspect.Parameter.KEYWORD_ONLY,
                                         default=knob.default) for knob in knobs()]
        function.__signature__ = signature.replace(parameters=parameters)
    try:
        Look.__doc__ = f"{Look.__doc__}\n{look_text}\n"
    except (AttributeError, TypeError):
        pass


_document()
