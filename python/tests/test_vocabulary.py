"""One name per knob: the keywords are the library's table's names and the tool's
long options; the older spellings still answer, and what collides is told by its value."""
import inspect
import pickle
import subprocess

import numpy
import pytest

import posterink


def other_value(knob):
    """A value in range other than the library's own."""
    if knob.kind == "boolean":
        return not knob.default
    if knob.kind == "choice":
        return knob.choices[-1]
    return type(knob.default)(knob.maximum)


def test_every_keyword_is_the_tables_name_and_the_tools_option(tool):
    help_all = subprocess.run([str(tool), "--help", "all"], check=True, capture_output=True,
                              text=True).stdout
    parameters = inspect.signature(posterink.render).parameters
    convert_parameters = inspect.signature(posterink.convert).parameters
    for knob in posterink.knobs():
        assert knob.option == "--" + knob.name.replace("_", "-"), knob.name
        assert f"  {knob.option} " in help_all or f"  {knob.option}," in help_all, knob.name
        assert knob.name in parameters and knob.name in convert_parameters, knob.name
        value = other_value(knob)
        by_name = posterink.Look(**{knob.name: value})
        assert getattr(by_name, knob.name) == value
        for alias in knob.aliases:
            # The older spelling means the same, and is no parameter of its own.
            assert alias not in parameters, alias
            assert posterink.Look(**{alias: value}) == by_name, alias
            assert getattr(by_name, alias) == value, alias
            assert "--" + alias.replace("_", "-") in help_all, alias
            with pytest.raises(TypeError, match=f"{knob.name} given twice, as {knob.name} and {alias}"):
                posterink.Look(**{knob.name: value, alias: value})
    assert "palette" in parameters


@pytest.mark.parametrize("old, new", [
    (dict(sigma_color=12.5), dict(sigma_colour=12.5)),
    (dict(palette_colours=8), dict(colours=8)),
    (dict(colors=8), dict(colours=8)),
    (dict(palette_colors=8), dict(colours=8)),
    (dict(smooth=5), dict(smooth_radius=5)),
    (dict(edges_from="smoothed"), dict(edge_source="smoothed")),
    (dict(edge_threshold="auto"), dict(auto_threshold=True)),
])
def test_old_spellings_render_as_the_new(small, old, new):
    assert posterink.Look(**old) == posterink.Look(**new)
    assert numpy.array_equal(posterink.render(small, **old), posterink.render(small, **new))


def test_edge_threshold_auto_and_a_number(small, tool_poster):
    assert numpy.array_equal(posterink.render(small, edge_threshold="auto"),
                             tool_poster(small, "--edge-threshold", "auto"))
    # A number turns the automatic thresholds off, as the tool's option does,
    # unless auto_threshold says otherwise.
    photo = posterink.Look("photo")
    assert photo.auto_threshold
    assert not photo.replace(edge_threshold=60).auto_threshold
    assert posterink.Look("photo", edge_threshold=60, auto_threshold=True).auto_threshold
    with pytest.raises(ValueError, match="disagree"):
        posterink.Look(edge_threshold="auto", auto_threshold=False)
    with pytest.raises(ValueError, match="edge_threshold takes a whole number from 0 to 1442 or 'auto', not 'Auto'"):
        posterink.Look(edge_threshold="Auto")


def test_outline_with_a_width_says_outline_width():
    # The tool's --outline 3 sets the width; outline is yes or no here.
    with pytest.raises(ValueError, match="outline_width=3 sets the width"):
        posterink.Look(outline=3)
    assert posterink.Look(outline=0) == posterink.Look(outline=False)


def test_palette_size_is_no_keyword_and_palette_gives_those_colours(small, tool_poster):
    with pytest.raises(TypeError, match=r"palette=\[\.\.\.\] gives the colours"):
        posterink.render(small, palette_size=8)
    colours = ["#000000", "#ffffff", "#d03020", "2060c0"]
    poster = posterink.render(small, palette=colours, outline=False)
    found = {tuple(int(c) for c in rgb) for rgb in numpy.unique(poster.reshape(-1, 3), axis=0)}
    allowed = {(0, 0, 0), (255, 255, 255), (0xd0, 0x30, 0x20), (0x20, 0x60, 0xc0)}
    assert found <= allowed and len(found) > 2
    # The same colours as numbers, triples or one string, and the tool's --palette.
    for same in ([0x000000, 0xFFFFFF, 0xD03020, 0x2060C0],
                 [(0, 0, 0), (255, 255, 255), (208, 48, 32), (32, 96, 192)],
                 "000000,#ffffff,d03020,2060c0"):
        assert numpy.array_equal(posterink.render(small, palette=same), posterink.render(small, palette=colours))
    assert numpy.array_equal(posterink.render(small, palette=colours),
                             tool_poster(small, "--palette", ",".join(c.lstrip("#") for c in colours)))


def test_palette_and_colours_replace_each_other():
    look = posterink.Look(palette=["#102030", "#405060"])
    assert look.palette == ("#102030", "#405060") and look.colours == 0
    assert look.replace(colours=8).palette == ()
    assert posterink.Look(colours=8).replace(palette=["#ffffff"]).colours == 0
    with pytest.raises(TypeError, match="colours or palette, not both"):
        posterink.Look(colours=8, palette=["#ffffff"])
    # Kept through the look's dictionary, its repr and pickling.
    assert posterink.Look(**look.to_dict()) == look
    assert eval(repr(look), {"posterink": posterink}) == look
    assert pickle.loads(pickle.dumps(look)) == look
    assert look != posterink.Look(palette=["#102030"])


@pytest.mark.parametrize("palette, error, message", [
    (["#12345"], ValueError, "palette takes colours as '#RRGGBB', 0xRRGGBB or \\(r, g, b\\), not '#12345'"),
    ([0x1000000], ValueError, "not 16777216"),
    ([(1, 2, 300)], ValueError, r"not \(1, 2, 300\)"),
    ([True], ValueError, "not True"),
    (["#000000"] * 65, ValueError, "at most 64 colours, not 65"),
    (7, TypeError, "palette must be a list of colours"),
])
def test_wrong_palettes(palette, error, message):
    with pytest.raises(error, match=message):
        posterink.Look(palette=palette)


@pytest.mark.parametrize("changes, message", [
    (dict(levles=4), r"unexpected keyword argument 'levles' \(did you mean levels\?\)"),
    (dict(sigma_colr=4), r"'sigma_colr' \(did you mean sigma_colour\?\)"),
    (dict(style="Comic"), r"no style is called 'Comic' \(did you mean comic\?\)"),
])
def test_a_slip_gets_did_you_mean(changes, message):
    with pytest.raises((TypeError, ValueError), match=message):
        posterink.Look(**changes)
