"""Fixtures: the bundled photograph, and the command-line tool as the reference for every byte."""
import os
import subprocess
from pathlib import Path

import numpy
import pytest
from PIL import Image

REPOSITORY = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def tool():
    """The posterink tool: $POSTERINK_TOOL, else the README's build folder's."""
    path = Path(os.environ.get("POSTERINK_TOOL", REPOSITORY / "build" / "bin" / "posterink"))
    if not path.is_file():
        pytest.fail(f"the posterink tool is needed as the reference and is not at {path}: "
                    "build it (cmake --build build --target posterink_cli) or set POSTERINK_TOOL")
    return path


@pytest.fixture(scope="session")
def photo():
    """The bundled photograph, 512 x 512 RGB, read only."""
    pixels = numpy.asarray(Image.open(REPOSITORY / "examples" / "astronaut.bmp").convert("RGB"))
    pixels.flags.writeable = False
    return pixels


@pytest.fixture(scope="session")
def small(photo):
    """A crop of odd size with faces, edges and flat parts: fast and still telling."""
    return numpy.ascontiguousarray(photo[40:137, 150:281])


@pytest.fixture
def tool_poster(tool, tmp_path):
    """The tool's poster of an RGB or RGBA array, as an RGB array: poster(pixels, *options)."""
    count = [0]

    def poster(pixels, *options):
        count[0] += 1
        source = tmp_path / f"tool-in-{count[0]}.png"
        target = tmp_path / f"tool-out-{count[0]}.bmp"
        Image.fromarray(numpy.ascontiguousarray(pixels)).save(source)
        subprocess.run([str(tool), *options, "--", str(source), str(target)], check=True)
        with Image.open(target) as written:
            return numpy.asarray(written.convert("RGB"))

    return poster


def brightness(rgb):
    """The grey form of an RGB poster: (299 R + 587 G + 114 B) / 1000, truncated."""
    wide = rgb.astype(numpy.int32)
    return ((299 * wide[..., 0] + 587 * wide[..., 1] + 114 * wide[..., 2]) // 1000).astype(numpy.uint8)
