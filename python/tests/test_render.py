"""render() gives the tool's bytes for every form of picture it takes."""
import inspect

import numpy
import pytest
from PIL import Image

import posterink
from conftest import brightness


def test_rgb_is_the_tools_poster(small, tool_poster):
    assert numpy.array_equal(posterink.render(small), tool_poster(small))


def test_every_thread_count_gives_the_same_bytes(small, tool_poster):
    expected = tool_poster(small)
    for threads in (1, 2, 3, 7):
        assert numpy.array_equal(posterink.render(small, threads=threads), expected), threads


def test_bgr_array_gives_bgr_poster(small, tool_poster):
    bgr = numpy.ascontiguousarray(small[..., ::-1])
    poster = posterink.render(bgr, bgr=True)
    assert numpy.array_equal(poster[..., ::-1], tool_poster(small))


def test_opaque_rgba_keeps_its_alpha(small, tool_poster):
    rgba = numpy.dstack([small, numpy.full(small.shape[:2], 255, numpy.uint8)])
    poster = posterink.render(rgba)
    assert poster.shape == rgba.shape
    assert numpy.array_equal(poster[..., :3], tool_poster(small))
    assert (poster[..., 3] == 255).all()


def test_rgba_with_alpha(small, tool_poster):
    alpha = numpy.tile(numpy.linspace(0, 255, small.shape[1]).astype(numpy.uint8),
                       (small.shape[0], 1))
    rgba = numpy.dstack([small, alpha])
    # The look sees the picture composited over white, as the tool does.
    flat = posterink.render(rgba, out=numpy.empty(small.shape, numpy.uint8))
    assert numpy.array_equal(flat, tool_poster(rgba))
    # With alpha out, the same colours, and the source's alpha.
    assert numpy.array_equal(posterink.render(rgba), numpy.dstack([flat, alpha]))
    bgra = numpy.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
    assert numpy.array_equal(posterink.render(bgra, bgr=True)[..., [2, 1, 0, 3]],
                             posterink.render(rgba))


def test_grey(small, tool_poster):
    grey = brightness(small)
    as_colour = tool_poster(numpy.dstack([grey] * 3))
    poster = posterink.render(grey)
    assert poster.shape == grey.shape
    assert numpy.array_equal(poster, brightness(as_colour))
    assert numpy.array_equal(posterink.render(grey[..., None]), poster[..., None])
    assert numpy.array_equal(posterink.render(grey, out=numpy.empty(small.shape, numpy.uint8)),
                             as_colour)
    assert numpy.array_equal(posterink.render(small, out=numpy.empty(grey.shape, numpy.uint8)),
                             brightness(tool_poster(small)))


@pytest.mark.parametrize("view", [
    pytest.param(lambda p: p[37:140, 21:301], id="crop: rows further apart than a row"),
    pytest.param(lambda p: p[::-1], id="upside down: negative row step"),
    pytest.param(lambda p: p[::2, 3:250], id="every other row"),
    pytest.param(lambda p: p[::-3, ::-1][:90], id="rows and columns reversed: copied"),
    pytest.param(lambda p: p[:120, ::2], id="every other column: copied"),
])
def test_views(photo, tool_poster, view):
    pixels = view(photo)
    assert numpy.array_equal(posterink.render(pixels), tool_poster(pixels))


def test_channel_reversed_view_as_bgr(small, tool_poster):
    poster = posterink.render(small[..., ::-1], bgr=True)
    assert numpy.array_equal(poster[..., ::-1], tool_poster(small))


def test_out_may_be_a_view_of_a_larger_array(small, tool_poster):
    canvas = numpy.full((small.shape[0] + 10, small.shape[1] + 20, 3), 7, numpy.uint8)
    window = canvas[4:4 + small.shape[0], 9:9 + small.shape[1]]
    assert posterink.render(small, out=window) is window
    assert numpy.array_equal(window, tool_poster(small))
    around = canvas.copy()
    around[4:4 + small.shape[0], 9:9 + small.shape[1]] = 7
    assert (around == 7).all(), "bytes outside the window were written"


def test_in_place(small, tool_poster):
    pixels = small.copy()
    posterink.render(pixels, out=pixels)
    assert numpy.array_equal(pixels, tool_poster(small))


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "L"])
def test_pillow_image(small, tool_poster, mode):
    image = Image.fromarray(small).convert(mode)
    expected = posterink.render(numpy.asarray(image))
    assert numpy.array_equal(posterink.render(image), expected)
    if mode == "RGB":
        assert numpy.array_equal(expected, tool_poster(small))


@pytest.mark.parametrize("shape", [(1, 1), (1, 7), (1, 200), (9, 1), (2, 2)])
def test_tiny_pictures(photo, tool_poster, shape):
    pixels = photo[100:100 + shape[0], 200:200 + shape[1]]
    assert numpy.array_equal(posterink.render(pixels), tool_poster(pixels))


@pytest.mark.parametrize("knobs, options", [
    (dict(levels=4, outline_width=2, darken=120), ["--levels", "4", "--outline", "2", "--darken", "120"]),
    (dict(levels=16, smooth_radius=5, sigma_space=4, sigma_color=50, edge_threshold=180, darken=60),
     ["--levels", "16", "--smooth", "5", "--sigma-space", "4", "--sigma-color", "50",
      "--edge-threshold", "180", "--darken", "60"]),
    (dict(levels=6, smooth_radius=0, outline=False), ["--levels", "6", "--smooth", "0", "--no-outline"]),
])
def test_knobs_are_the_tools_options(small, tool_poster, knobs, options):
    assert numpy.array_equal(posterink.render(small, **knobs), tool_poster(small, *options))
    look = posterink.Look(**knobs)
    assert numpy.array_equal(posterink.render(small, look=look), tool_poster(small, *options))


def test_every_knob_of_the_library_is_a_keyword():
    table = posterink.knobs()
    assert table, "the library describes no knob"
    parameters = inspect.signature(posterink.render).parameters
    look = posterink.Look()
    for knob in table:
        assert parameters[knob.name].default == knob.default
        assert getattr(look, knob.name) == knob.default
        assert knob.name in posterink.render.__doc__
        assert knob.name in dir(look)
    assert list(look.to_dict()) == [knob.name for knob in table] + ["palette"]


def test_styles():
    styles = posterink.styles()
    assert "classic" in styles
    assert posterink.Look(style="classic") == posterink.Look()
    for name in styles:
        assert name in posterink.render.__doc__
        look = posterink.Look(name)
        assert posterink.Look(name, levels=5).levels == 5
        assert posterink.Look(name, levels=5).replace(**look.to_dict()) == look


def test_look_is_built_copied_and_passed_again(small):
    bold = posterink.Look(levels=4, outline_width=2)
    bolder = bold.replace(darken=120)
    assert (bold.levels, bold.darken, bolder.levels, bolder.darken) == (4, 80, 4, 120)
    assert bolder != bold and bolder == posterink.Look(levels=4, outline_width=2, darken=120)
    assert len({bold, bolder, bold.replace()}) == 2
    assert numpy.array_equal(posterink.render(small, look=bolder),
                             posterink.render(small, levels=4, outline_width=2, darken=120))
    assert numpy.array_equal(posterink.render(small, look=bold, darken=120),
                             posterink.render(small, look=bolder))
    with pytest.raises(AttributeError):
        bold.levels = 5
    assert posterink.Look(**bolder.to_dict()) == bolder
    assert eval(repr(bolder), {"posterink": posterink}) == bolder


def test_look_pickles(small):
    import pickle

    look = posterink.Look(levels=3, sigma_color=12.5, outline=False)
    assert pickle.loads(pickle.dumps(look)) == look


def test_versions():
    assert posterink.__version__ == posterink.library_version()
    assert len(posterink.__version__.split(".")) == 4
    assert posterink.api_level() >= 1


def test_installed_stubs_name_every_knob():
    import ast
    from pathlib import Path

    stubs = Path(posterink.__file__).with_suffix(".pyi")
    tree = ast.parse(stubs.read_text(encoding="utf-8"))
    functions = {node.name: node for node in ast.walk(tree) if isinstance(node, ast.FunctionDef)}
    for name in ("render", "convert", "__init__", "replace"):
        keywords = {argument.arg for argument in functions[name].args.kwonlyargs}
        assert {knob.name for knob in posterink.knobs()} <= keywords, name
