"""convert() writes the tool's files, in its formats, and raises what goes wrong."""
import subprocess

import numpy
import pytest
from PIL import Image

import posterink


@pytest.fixture
def pictures(small, tmp_path):
    """The small crop as a PNG with alpha and as a JPEG."""
    png = tmp_path / "crop.png"
    alpha = numpy.tile(numpy.linspace(90, 255, small.shape[1]).astype(numpy.uint8), (small.shape[0], 1))
    Image.fromarray(numpy.dstack([small, alpha])).save(png)
    jpeg = tmp_path / "crop.jpg"
    Image.fromarray(small).save(jpeg, quality=90)
    return {"png": png, "jpeg": jpeg}


@pytest.mark.parametrize("source, target, knobs, options", [
    ("png", "poster.png", {}, []),
    ("jpeg", "poster.jpg", {}, []),
    ("png", "poster.jpeg", dict(quality=70, levels=5), ["--quality", "70", "--levels", "5"]),
    ("jpeg", "poster.bmp", dict(outline=False, threads=1), ["--no-outline"]),
    ("png", "poster.out", dict(format="png", darken=200), ["-f", "png", "--darken", "200"]),
])
def test_convert_writes_the_tools_file(tool, pictures, tmp_path, capfd, source, target, knobs, options):
    ours = tmp_path / target
    posterink.convert(pictures[source], ours, **knobs)
    theirs = tmp_path / f"tool-{target}"
    subprocess.run([str(tool), *options, str(pictures[source]), str(theirs)], check=True)
    assert ours.read_bytes() == theirs.read_bytes()
    assert capfd.readouterr().err == ""


def test_round_trip_matches_render(pictures, tmp_path, small):
    posterink.convert(str(pictures["jpeg"]), str(tmp_path / "poster.png"))
    with Image.open(pictures["jpeg"]) as decoded:
        expected = posterink.render(decoded)
    with Image.open(tmp_path / "poster.png") as written:
        assert numpy.array_equal(numpy.asarray(written), expected)


def test_failures_raise_and_leave_the_output_alone(pictures, tmp_path, capfd):
    output = tmp_path / "kept.png"
    output.write_bytes(b"what was there")
    missing = tmp_path / "missing.png"
    with pytest.raises(OSError, match="missing.png"):
        posterink.convert(missing, output)
    broken = tmp_path / "broken.png"
    broken.write_bytes(pictures["png"].read_bytes()[:200])
    with pytest.raises(OSError, match="broken.png"):
        posterink.convert(broken, output)
    with pytest.raises(OSError, match="no-such-folder"):
        posterink.convert(pictures["png"], tmp_path / "no-such-folder" / "poster.png")
    with pytest.raises(ValueError, match="extension"):
        posterink.convert(pictures["png"], tmp_path / "poster.tiff")
    with pytest.raises(ValueError, match="format"):
        posterink.convert(pictures["png"], output, format="gif")
    with pytest.raises(ValueError, match="quality"):
        posterink.convert(pictures["png"], output, quality=0)
    with pytest.raises(ValueError, match="levels"):
        posterink.convert(pictures["png"], output, levels=0)
    assert output.read_bytes() == b"what was there"
    assert capfd.readouterr().err == "", "the extension printed a message"
