"""Full-size phone-style photographs through the tool and through convert: each
decodes to the reference pixels within a format's tolerance, and nothing
aborts. convert runs in a child process, so that a crash fails its case
instead of ending the run."""
import os
import subprocess
import sys
from pathlib import Path

import numpy
import pytest
from PIL import Image

REPOSITORY = Path(__file__).resolve().parents[2]
IDENTITY = ["--levels", "256", "--smooth", "0", "--no-outline"]

# The largest difference of a sample from the reference: none where the file
# holds 8-bit sRGB samples losslessly, one for the rounding of 16-bit samples
# and of transparency over white, three for lossy coding and profiles.
PHOTOS = [
    ("phone.heic", 3),
    ("phone.avif", 3),
    ("phone.webp", 3),
    ("phone-8bit.tif", 0),
    ("phone-16bit.tif", 1),
    ("phone-cmyk.jpg", 3),
    ("phone-adobergb.jpg", 3),
    ("phone-progressive.jpg", 3),
    ("phone-exif6.jpg", 3),
    ("phone-alpha.png", 1),
]

CONVERT = """
import sys
import posterink
posterink.convert(sys.argv[1], sys.argv[2], levels=256, smooth_radius=0, outline=False)
"""


@pytest.fixture(scope="session")
def phone_photos(tmp_path_factory):
    """The folder of phone-style photographs: $POSTERINK_PHONE_PHOTOS, else made here."""
    given = os.environ.get("POSTERINK_PHONE_PHOTOS")
    if given:
        return Path(given)
    folder = tmp_path_factory.mktemp("phone-photos")
    made = subprocess.run(["bash", str(REPOSITORY / "tests" / "photos" / "make_phone_photos.sh"), str(folder)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.fail(f"the phone-style photographs could not be made:\n{made.stderr}")
    return folder


@pytest.mark.parametrize("front_end", ["tool", "convert"])
@pytest.mark.parametrize("name, tolerance", PHOTOS, ids=[name for name, _ in PHOTOS])
def test_phone_photo_decodes_to_its_reference(phone_photos, tool, tmp_path, front_end, name, tolerance):
    source = phone_photos / name
    poster = tmp_path / "poster.bmp"
    if front_end == "tool":
        command = [str(tool), *IDENTITY, "--", str(source), str(poster)]
    else:
        command = [sys.executable, "-c", CONVERT, str(source), str(poster)]
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.returncode == 0, f"exit status {run.returncode}: {run.stderr}"
    assert run.stdout == "" and run.stderr == ""

    with Image.open(poster) as written:
        decoded = numpy.asarray(written.convert("RGB"), dtype=numpy.int16)
    with Image.open(phone_photos / f"{name}.ref.png") as reference:
        expected = numpy.asarray(reference.convert("RGB"), dtype=numpy.int16)
    assert decoded.shape == expected.shape
    difference = numpy.abs(decoded - expected).max(axis=2)
    assert difference.max() <= tolerance, (
        f"{numpy.count_nonzero(difference > tolerance)} pixels differ by more than {tolerance} "
        f"(at most {difference.max()})")
