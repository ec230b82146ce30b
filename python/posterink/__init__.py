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
import io
import operator
import os
import sys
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
    """A callable of the fraction done, for a callable or a tqdm bar.

    A bar is advanced in whole steps of its total (100 when it has none, so
    that it counts percent), which it shows as whole numbers.
    """
    if progress is None or not (hasattr(progress, "update") and hasattr(progress, "n")):
        return progress
    bar = progress
    if bar.total is None:
        bar.total = 100
    total = bar.total

    def advance(fraction: float) -> None:
        step = int(fraction * total) - bar.n
        if step > 0:
            bar.update(step)

    return advance


def _shown(value: Any) -> str:
    """A value as a message shows it: a huge integer by its size, not its digits."""
    if isinstance(value, int) and not isinstance(value, bool) and abs(value) >= 10 ** 18:
        return f"an integer of {len(str(abs(value)))} digits"
    return repr(value)


def _whole(name: str, value: Any, low: int, high: Optional[int]) -> int:
    """An integer argument checked as Python checks one: TypeError for what is
    no integer, ValueError out of [low, high] (high None: no bound, clamped to
    what the library can hold)."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if number < low or (high is not None and number > high):
        bound = f"from {low} to {high}" if high is not None else f"{low} or more"
        raise ValueError(f"{name} must be {bound}, not {_shown(number)}")
    return min(number, 2 ** 63 - 1)


def _path(name: str, path: Any) -> bytes:
    """A path as open() takes one (str, bytes or os.PathLike), as the system's bytes."""
    try:
        text = os.fspath(path)
    except TypeError:
        raise TypeError(f"{name} must be a str, bytes or os.PathLike, "
                        f"not {type(path).__name__}") from None
    if ("\0" if isinstance(text, str) else b"\0") in text:
        raise ValueError(f"embedded null byte in {name}")
    return os.fsencode(text)


# Pillow's modes by what render() makes of them: grey, colour, and colour
# with alpha (by Pillow's own conversion to RGB or RGBA); the 16-bit grey
# modes are scaled to 8 bits as the tool's readers scale them.
_GREY_MODES = {"L", "1"}
_COLOUR_MODES = {"RGB", "RGBX", "YCbCr", "LAB", "HSV", "CMYK"}
_ALPHA_MODES = {"RGBA", "RGBa", "LA", "La", "PA"}
_SIXTEEN_BIT_MODES = {"I;16", "I;16L", "I;16B", "I;16N"}
_RANGED_MODES = {"I", "F"}

# ImageOps.exif_transpose's turns, by EXIF orientation.
_TURNS = {2: "FLIP_LEFT_RIGHT", 3: "ROTATE_180", 4: "FLIP_TOP_BOTTOM", 5: "TRANSPOSE",
          6: "ROTATE_270", 7: "TRANSVERSE", 8: "ROTATE_90"}


def _pillow_image(image: Any) -> bool:
    module = sys.modules.get("PIL.Image")
    return module is not None and isinstance(image, module.Image)


def _scaled(values: numpy.ndarray, value_range: Optional[Tuple[float, float]]) -> numpy.ndarray:
    """Grey values as 8 bits: 16-bit ones as the tool scales them, else from a range."""
    if value_range is None:
        wide = values.astype(numpy.uint32)
        return ((wide * 255 + 32767) // 65535).astype(numpy.uint8)
    try:
        black, white = (float(v) for v in value_range)
    except (TypeError, ValueError):
        raise TypeError("value_range must be a pair of numbers (black, white), "
                        f"not {value_range!r}") from None
    if not black < white:
        raise ValueError(f"value_range must be (black, white) with black below white, "
                         f"not {value_range!r}")
    scaled = (values.astype(numpy.float64) - black) * (255.0 / (white - black))
    return numpy.clip(numpy.rint(scaled), 0, 255).astype(numpy.uint8)


def _profile_space(icc: bytes) -> Tuple[Any, str]:
    """The embedded profile and its colour space ("RGB", "GRAY", "CMYK"), or None
    for a profile LittleCMS cannot read, which the tool ignores too."""
    from PIL import ImageCms

    try:
        profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    except (OSError, ImageCms.PyCMSError):
        return None, ""
    return profile, profile.profile.xcolor_space.strip()


def _to_srgb(colour: Any, icc: bytes) -> Any:
    """The colours converted from their profile to sRGB, as the tool converts
    them (perceptual intent); a profile of another colour space than the
    pixels', or one that cannot be read, is ignored."""
    from PIL import ImageCms

    profile, space = _profile_space(icc)
    wanted = {"RGB": "RGB", "GRAY": "L", "CMYK": "CMYK"}.get(space)
    if profile is None or wanted != colour.mode:
        return colour
    try:
        # 0 is the perceptual intent in every Pillow (ImageCms.Intent from 9.1).
        return ImageCms.profileToProfile(colour, profile, ImageCms.createProfile("sRGB"),
                                         renderingIntent=0, outputMode="RGB")
    except ImageCms.PyCMSError:
        return colour


def _from_pillow(image: Any, exif_orientation: bool, colour_profile: bool,
                 value_range: Optional[Tuple[float, float]]) -> numpy.ndarray:
    """A Pillow image as the array render() takes: in RGB, RGBA or grey as
    Pillow converts its mode, its colours in sRGB and turned upright."""
    from PIL import Image

    mode = image.mode
    alpha = None
    if mode in _SIXTEEN_BIT_MODES or mode in _RANGED_MODES:
        if mode in _RANGED_MODES and value_range is None:
            kind = "32-bit integers" if mode == "I" else "floating-point values"
            raise ValueError(
                f"a Pillow image of mode {mode} holds {kind} of no set range: give "
                "value_range=(black, white), such as (0, 65535) for a 16-bit picture "
                "(Pillow opens a 16-bit PNG in mode I) or (0.0, 1.0), or convert it to "
                "mode L or RGB first")
        if mode == "I;16N":
            mode = "I;16L" if sys.byteorder == "little" else "I;16B"
            image = Image.frombuffer(mode, image.size, image.tobytes(), "raw", mode, 0, 1)
        colour = Image.fromarray(_scaled(numpy.asarray(image), value_range), "L")
    elif value_range is not None:
        raise ValueError(f"value_range is for Pillow images of modes I, F and I;16, not {mode}")
    elif mode in _GREY_MODES:
        colour = image if mode == "L" else image.convert("L")
    elif mode in _COLOUR_MODES:
        colour = image
    elif mode in _ALPHA_MODES or mode == "P":
        if mode == "La":
            # Pillow converts premultiplied grey only by way of premultiplied colour.
            grey, weight = image.split()
            image = Image.merge("RGBa", (grey, grey, grey, weight))
        transparent = mode != "P" or "transparency" in image.info or image.palette.mode == "RGBA"
        full = image.convert("RGBA" if transparent else "RGB")
        if transparent:
            alpha = full.getchannel("A")
            full = full.convert("RGB")
        # A grey picture's profile is a grey one.
        colour = full.convert("L") if mode in ("LA", "La") else full
    else:
        raise ValueError(f"Pillow's mode {mode} is not taken: convert the image first, "
                         "with image.convert('RGB') or image.convert('RGBA')")

    icc = image.info.get("icc_profile") if colour_profile else None
    if icc:
        colour = _to_srgb(colour, icc)
    if colour.mode not in ("L", "RGB"):
        colour = colour.convert("RGB")
    if alpha is not None:
        if colour.mode == "L":
            colour = colour.convert("RGB")
        colour = Image.merge("RGBA", (*colour.split(), alpha))
    if exif_orientation:
        orientation = image.getexif().get(0x0112, 1)
        if orientation in _TURNS:
            colour = colour.transpose(getattr(Image.Transpose, _TURNS[orientation]))
    return numpy.asarray(colour)


def _not_a_picture(image: Any) -> None:
    """ValueError for a path given to render(), naming the two ways to a file."""
    if isinstance(image, (str, bytes, os.PathLike)):
        raise ValueError(
            f"image must be an array of uint8 or a Pillow image, not the path {image!r}: "
            "posterink.convert(path, output_path) converts a file, or "
            "render(PIL.Image.open(path)) renders it")


def render(image: Any, *, style: Optional[str] = None, look: Optional[Look] = None,
           bgr: bool = False, threads: int = 0, progress: Any = None,
           out: Optional[numpy.ndarray] = None, exif_orientation: bool = True,
           colour_profile: bool = True, value_range: Optional[Tuple[float, float]] = None,
           **changes: Any) -> numpy.ndarray:
    """The poster of a picture, as a numpy array."""
    if isinstance(image, numpy.ndarray):
        pixels = image
    elif _pillow_image(image):
        pixels = _from_pillow(image, bool(exif_orientation), bool(colour_profile), value_range)
    else:
        _not_a_picture(image)
        pixels = numpy.asarray(image)
    if value_range is not None and not _pillow_image(image):
        raise ValueError("value_range is for Pillow images of modes I, F and I;16")
    return _posterink._render(pixels, _look(style, look, changes), bool(bgr),
                              _whole("threads", threads, 0, 1024), _progress_function(progress),
                              out)


def convert(input_path: "os.PathLike[str] | str", output_path: "os.PathLike[str] | str", *,
            style: Optional[str] = None, look: Optional[Look] = None, threads: int = 0,
            quality: int = 92, format: Optional[str] = None, max_pixels: int = _posterink.DEFAULT_MAX_PIXELS,
            progress: Any = None, **changes: Any) -> None:
    """Converts a picture file into a poster file."""
    _posterink._convert(_path("input_path", input_path), _path("output_path", output_path),
                        format, _whole("quality", quality, 1, 100),
                        _whole("max_pixels", max_pixels, 1, None), _look(style, look, changes),
                        _whole("threads", threads, 0, 1024), _progress_function(progress))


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

image: a uint8 array (or anything with the array interface) of shape H x W
    (grey), H x W x 3 (RGB) or H x W x 4 (RGBA, alpha kept), or a Pillow
    image of any mode, taken as Pillow's convert("RGB") or convert("RGBA")
    makes it (1 and L grey; 16-bit grey scaled to 8 bits as the tool scales
    it). An array whose pixels lie side by side is used where it is, with
    any step between rows (a crop, a flipped view); other views are copied.
exif_orientation: a Pillow image is turned upright by its EXIF orientation,
    as convert() and the tool turn a file; False leaves it as stored.
colour_profile: a Pillow image's embedded profile (info["icc_profile"]) is
    converted to sRGB, as convert() does; False takes the values as sRGB.
value_range: (black, white) for a Pillow image of mode I or F (or a 16-bit
    one), whose values are spread from black to white over 0 to 255.
bgr: the channels are blue, green, red (OpenCV's order), in and out.
threads: 0 for one per core, 1 for the calling thread only, at most 1024.
progress: a callable given the fraction done (0 to 1) at least once per band
    of rows, or a tqdm bar, advanced in whole steps to its total (100 when
    it has none); raising in it stops the render and the exception
    propagates. Ctrl-C stops a render with KeyboardInterrupt.
out: a writable uint8 array of the image's height and width (once turned
    upright) to write into;
    its channels choose the poster's form (3 or 4 channels: colour, alpha
    from the image or 255; 1 or H x W: the poster's brightness). The look
    sees a picture with alpha composited over white, into every form.
{look}

Raises ValueError for a wrong shape, dtype, Pillow mode or knob value (with
the next step where one is plain), TypeError for an unknown keyword or a
value of the wrong type, MemoryError, and on a stop (KeyboardInterrupt, an exception
of progress) leaves out all zero, never half a poster.
"""

convert.__doc__ = """Converts the picture at input_path into a poster at output_path.

input_path, output_path: what open() takes (str, bytes, os.PathLike); a NUL
in either is a ValueError, as for open().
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
