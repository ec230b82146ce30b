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


@pytest.mark.parametrize("knobs, raised, message", [
    (dict(levels=1 + 2j), TypeError, "levels must be a real number, not complex$"),
    (dict(edge_threshold=10 ** 400), ValueError, "edge_threshold must be from .* not an integer of 401 digits$"),
    (dict(threads=10 ** 400), ValueError, "threads must be from 0 to 1024, not an integer of 401 digits$"),
    (dict(threads=2 ** 70), ValueError, "threads must be from 0 to 1024, not an integer of 22 digits$"),
    (dict(threads=2.5), TypeError, "threads must be an integer, not float$"),
])
def test_odd_numbers_get_short_messages_in_pythons_words(knobs, raised, message):
    with pytest.raises(raised, match=message):
        posterink.render(GOOD, **knobs)


@pytest.mark.parametrize("image, message", [
    (GOOD.astype(numpy.float64) / 255, r"\(a \* 255\)\.astype\(numpy\.uint8\)"),
    (numpy.zeros((3, 4, 5), numpy.uint8), r"channels first; pass a\.transpose\(1, 2, 0\)"),
    ("photo.jpg", r"posterink\.convert\(path, output_path\).*PIL\.Image\.open\(path\)"),
])
def test_the_next_step_is_named(image, message):
    with pytest.raises(ValueError, match=message):
        posterink.render(image)


def test_a_huge_view_is_refused_before_it_is_copied():
    import tracemalloc

    view = numpy.broadcast_to(numpy.zeros(3, numpy.uint8), (30000, 30000, 3))
    tracemalloc.start()
    try:
        with pytest.raises(ValueError, match="30000 x 30000 is too large"):
            posterink.render(view)
        with pytest.raises(ValueError, match="height and width"):
            posterink.render(view[:2000, :2000], out=numpy.zeros((5, 5, 3), numpy.uint8))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20, f"{peak} bytes were taken before the refusal"


@pytest.mark.parametrize("source, target", [
    ("in.png\0junk", "out.png"),
    ("in.png", "victim.png\0.bmp"),
    (b"in.png\0junk", b"out.png"),
])
def test_a_path_with_a_nul_is_refused_as_open_refuses_it(tmp_path, small, source, target):
    from PIL import Image

    Image.fromarray(small).save(tmp_path / "in.png")
    (tmp_path / "victim.png").write_bytes(b"kept")
    join = (lambda p: tmp_path / p) if isinstance(source, str) else (lambda p: bytes(tmp_path) + b"/" + p)
    with pytest.raises(ValueError, match="embedded null byte"):
        posterink.convert(join(source), join(target))
    assert (tmp_path / "victim.png").read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.png", "victim.png"]
    # Every kind of path open() takes is taken.
    posterink.convert(bytes(tmp_path / "in.png"), tmp_path / "out.png")
    with pytest.raises(TypeError, match="output_path must be a str, bytes or os.PathLike, not int"):
        posterink.convert(tmp_path / "in.png", 3)


def test_a_files_name_does_not_choose_its_exception(tmp_path, small):
    from PIL import Image

    with pytest.raises(OSError, match="BOOM.png") as missing:
        posterink.convert(tmp_path / "BOOM.png", tmp_path / "out.png")
    (tmp_path / "ZOOM.png").write_bytes(b"\x89PNG\r\n\x1a\n and no more")
    with pytest.raises(OSError, match="ZOOM.png") as damaged:
        posterink.convert(tmp_path / "ZOOM.png", tmp_path / "out.png")
    Image.fromarray(small).save(tmp_path / "in.png")
    with pytest.raises(OSError, match="OOM") as unwritable:
        posterink.convert(tmp_path / "in.png", tmp_path / "OOM" / "out.png")
    for raised in (missing, damaged, unwritable):
        assert type(raised.value) is not MemoryError
