"""Bad inputs are refused with the right exception and a message that says what is wrong."""
import numpy
import pytest

import posterink

GOOD = numpy.zeros((4, 5, 3), numpy.uint8)


@pytest.mark.parametrize("image, message", [
    (GOOD.astype(numpy.float32), "uint8, not float32"),
    (GOOD.astype(numpy.int8), "uint8, not int8"),
    (numpy.zeros((4, 5, 2), numpy.uint8), "channels, not 2"),
    (numpy.zeros((4, 5, 5), numpy.uint8), "channels, not 5"),
    (numpy.zeros(5, numpy.uint8), r"shape \(5,\)"),
    (numpy.zeros((2, 4, 5, 3), numpy.uint8), r"shape \(2, 4, 5, 3\)"),
    (numpy.zeros((0, 5, 3), numpy.uint8), "0"),
    (numpy.zeros((4, 0, 3), numpy.uint8), "0"),
    ("not a picture", "uint8"),
])
def test_wrong_pictures(image, message):
    with pytest.raises(ValueError, match=message):
        posterink.render(image)


@pytest.mark.parametrize("knobs, message", [
    (dict(levels=300), "levels.*300"),
    (dict(levels=1), "levels.*1"),
    (dict(levels=4.5), "levels.*4.5"),
    (dict(levels="eight"), "levels takes a whole number, not 'eight'"),
    (dict(smooth_radius=16), "smooth_radius.*16"),
    (dict(sigma_space=0), "sigma_space.*0"),
    (dict(sigma_color=float("nan")), "sigma_color.*nan"),
    (dict(darken=-1), "darken.*-1"),
    (dict(edge_threshold=10 ** 400), "edge_threshold"),
    (dict(style="no such style"), "no such style"),
    (dict(threads=-1), "threads.*-1"),
    (dict(threads=5000), "threads.*5000"),
    (dict(threads=2 ** 40), "threads"),
])
def test_wrong_knobs(knobs, message):
    with pytest.raises(ValueError, match=message):
        posterink.render(GOOD, **knobs)
    if "threads" not in knobs:
        with pytest.raises(ValueError, match=message):
            posterink.Look(**knobs)


def test_unknown_keyword():
    with pytest.raises(TypeError, match="'levelz'.*levels"):
        posterink.render(GOOD, levelz=4)
    with pytest.raises(TypeError, match="'levelz'"):
        posterink.Look(levelz=4)
    with pytest.raises(TypeError, match="'levelz'"):
        posterink.Look().replace(levelz=4)
    with pytest.raises(TypeError, match="style or look"):
        posterink.render(GOOD, style="classic", look=posterink.Look())
    with pytest.raises(AttributeError, match="levelz"):
        posterink.Look().levelz


def test_a_refused_knob_changes_no_look():
    look = posterink.Look(levels=4)
    with pytest.raises(ValueError):
        look.replace(levels=300)
    assert look.levels == 4


@pytest.mark.parametrize("out, message", [
    (numpy.zeros((4, 6, 3), numpy.uint8), "height and width, 4 x 5, not 4 x 6"),
    (numpy.zeros((4, 5, 3), numpy.float64), "out must be an array of uint8"),
    (numpy.zeros((4, 5, 2), numpy.uint8), "channels, not 2"),
    (numpy.zeros((4, 10, 3), numpy.uint8)[:, ::2], "side by side"),
    (numpy.broadcast_to(numpy.zeros((1, 1, 3), numpy.uint8), (4, 5, 3)), "writable"),
    ([[0] * 5] * 4, "out must be a numpy array, not list"),
])
def test_wrong_out(out, message):
    with pytest.raises(ValueError, match=message):
        posterink.render(GOOD, out=out)


def test_overlapping_out_is_refused():
    canvas = numpy.zeros((6, 5, 3), numpy.uint8)
    with pytest.raises(ValueError):
        posterink.render(canvas[:4], out=canvas[2:])
