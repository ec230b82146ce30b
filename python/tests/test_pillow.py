"""Pillow images: every mode as Pillow converts it, turned upright, in sRGB."""
import io
from pathlib import Path

import numpy
import pytest
from PIL import Image, ImageOps

import posterink

# The identity look: the poster is the decoded picture itself.
IDENTITY = dict(levels=256, smooth_radius=0, outline=False)
ADOBE_RGB = Path("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")


@pytest.fixture(scope="module")
def rgba(small):
    """The crop with a soft alpha ramp and a fully transparent corner."""
    alpha = numpy.tile(numpy.linspace(0, 255, small.shape[1]).astype(numpy.uint8), (small.shape[0], 1))
    return Image.fromarray(numpy.dstack([small, alpha]), "RGBA")


def palette(rgb, transparent):
    picture = rgb.quantize(colors=32)
    if transparent:
        picture.info["transparency"] = 3
    return picture


def sixteen_bit(rgb, mode):
    values = numpy.asarray(rgb.convert("L")).astype(numpy.uint32) * 257 // 2 + 20000
    values = values.astype(numpy.uint16)
    order = ">u2" if mode == "I;16B" else "<u2"
    return Image.frombuffer(mode, rgb.size, values.astype(order).tobytes(), "raw", mode, 0, 1), values


# Each mode, how the image is made from the crop, and Pillow's conversion
# the poster must match: "L" grey, "RGB" colour, "RGBA" colour with alpha.
MODES = [
    ("1", lambda rgb, rgba: rgb.convert("1"), "L"),
    ("L", lambda rgb, rgba: rgb.convert("L"), "L"),
    ("LA", lambda rgb, rgba: rgba.convert("LA"), "RGBA"),
    ("La", lambda rgb, rgba: rgba.convert("LA").convert("La"), "RGBA"),
    ("P", lambda rgb, rgba: palette(rgb, False), "RGB"),
    ("P with transparency", lambda rgb, rgba: palette(rgb, True), "RGBA"),
    ("PA", lambda rgb, rgba: palette(rgb, False).convert("PA"), "RGBA"),
    ("RGB", lambda rgb, rgba: rgb, "RGB"),
    ("RGBA", lambda rgb, rgba: rgba, "RGBA"),
    ("RGBa", lambda rgb, rgba: rgba.convert("RGBa"), "RGBA"),
    ("RGBX", lambda rgb, rgba: rgb.convert("RGBX"), "RGB"),
    ("CMYK", lambda rgb, rgba: rgb.convert("CMYK"), "RGB"),
    ("YCbCr", lambda rgb, rgba: rgb.convert("YCbCr"), "RGB"),
    ("LAB", lambda rgb, rgba: rgb.convert("LAB"), "RGB"),
    ("HSV", lambda rgb, rgba: rgb.convert("HSV"), "RGB"),
]


def pillow_conversion(image, form):
    """What Pillow itself makes of the image in that form, as an array."""
    if image.mode == "La":
        grey, weight = image.split()
        image = Image.merge("RGBa", (grey, grey, grey, weight))
    converted = image.convert(form)
    return numpy.asarray(converted)


@pytest.mark.parametrize("name, make, form", MODES, ids=[m[0] for m in MODES])
def test_every_mode_as_pillow_converts_it(small, rgba, name, make, form):
    image = make(Image.fromarray(small), rgba)
    assert image.mode == name.split()[0]
    expected = pillow_conversion(image, form)
    poster = posterink.render(image)
    assert poster.shape == expected.shape
    assert numpy.array_equal(poster, posterink.render(expected))
    assert numpy.array_equal(posterink.render(image, **IDENTITY), posterink.render(expected, **IDENTITY))


@pytest.mark.parametrize("mode", ["I;16", "I;16L", "I;16B"])
def test_sixteen_bit_grey_is_scaled_as_the_tools_readers_scale_it(small, mode):
    image, values = sixteen_bit(Image.fromarray(small), mode)
    assert image.mode == mode and values.max() > 40000
    # Not Pillow's convert, which clips every value above 255.
    expected = ((values.astype(numpy.uint32) * 255 + 32767) // 65535).astype(numpy.uint8)
    assert numpy.array_equal(posterink.render(image), posterink.render(expected))


@pytest.mark.parametrize("mode, values, value_range, expected", [
    ("I", [[0, 257, 65535, 70000]], (0, 65535), [[0, 1, 255, 255]]),
    ("I", [[-10, 0, 5, 10]], (0, 10), [[0, 0, 128, 255]]),
    ("F", [[0.0, 0.5, 1.0, 2.0]], (0.0, 1.0), [[0, 128, 255, 255]]),
    ("F", [[-1.0, 0.0, 0.25, 1.0]], (-1, 1), [[0, 128, 159, 255]]),
])
def test_wide_modes_take_their_range(mode, values, value_range, expected):
    dtype = numpy.int32 if mode == "I" else numpy.float32
    image = Image.fromarray(numpy.array(values, dtype), mode)
    grey = numpy.array(expected, numpy.uint8)
    assert numpy.array_equal(posterink.render(image, value_range=value_range, **IDENTITY),
                             posterink.render(grey, **IDENTITY))


def test_what_cannot_be_taken_is_refused_with_the_next_step(small):
    for mode in ("I", "F"):
        image = Image.fromarray(small).convert(mode)
        with pytest.raises(ValueError, match=rf"mode {mode} .*value_range=\(black, white\)"):
            posterink.render(image)
    with pytest.raises(ValueError, match="value_range is for .* not RGB"):
        posterink.render(Image.fromarray(small), value_range=(0, 255))
    with pytest.raises(ValueError, match="black below white"):
        posterink.render(Image.fromarray(small).convert("I"), value_range=(10, 10))


def exif_turned(pixels, orientation, target):
    """pixels saved with an EXIF orientation (into a file or a stream), opened again."""
    image = Image.fromarray(pixels)
    exif = image.getexif()
    exif[0x0112] = orientation
    image.save(target, format="PNG" if isinstance(target, io.BytesIO) else None, exif=exif.tobytes(),
               quality=95)
    return Image.open(target)


@pytest.mark.parametrize("orientation", range(1, 9))
def test_exif_orientation_turns_the_picture_upright(small, orientation):
    image = exif_turned(small, orientation, io.BytesIO())
    upright = numpy.asarray(ImageOps.exif_transpose(image))
    poster = posterink.render(image)
    assert poster.shape == upright.shape
    assert numpy.array_equal(poster, posterink.render(upright))
    assert numpy.array_equal(posterink.render(image, exif_orientation=False), posterink.render(small))


def test_a_turned_jpeg_gives_converts_poster_and_out_takes_its_shape(small, tmp_path):
    source = tmp_path / "phone.jpg"
    exif_turned(small, 6, source).close()
    posterink.convert(source, tmp_path / "poster.png")
    with Image.open(source) as image:
        poster = posterink.render(image)
        assert poster.shape == (small.shape[1], small.shape[0], 3)
        with Image.open(tmp_path / "poster.png") as written:
            assert numpy.array_equal(poster, numpy.asarray(written))
        out = numpy.empty_like(poster)
        assert posterink.render(image, out=out) is out and numpy.array_equal(out, poster)
        with pytest.raises(ValueError, match="height and width"):
            posterink.render(image, out=numpy.empty(small.shape, numpy.uint8))


def test_an_embedded_profile_is_converted_to_srgb_as_convert_does(small, tmp_path):
    profile = ADOBE_RGB.read_bytes()
    source = tmp_path / "adobe.jpg"
    Image.fromarray(small).save(source, quality=95, icc_profile=profile)
    posterink.convert(source, tmp_path / "decoded.png", **IDENTITY)
    with Image.open(source) as image, Image.open(tmp_path / "decoded.png") as written:
        decoded = numpy.asarray(written)
        as_given = posterink.render(image, colour_profile=False, **IDENTITY)
        assert numpy.abs(posterink.render(image, **IDENTITY).astype(int) - decoded).max() <= 1
        # The profile matters: without it the colours are those stored.
        assert numpy.abs(as_given.astype(int) - decoded).max() > 10
    # A profile of another colour space than the pixels' is ignored, as the tool ignores it.
    grey = Image.fromarray(small).convert("L")
    grey.info["icc_profile"] = profile
    assert numpy.array_equal(posterink.render(grey), posterink.render(numpy.asarray(grey)))
