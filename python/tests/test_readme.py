"""The README's Python example runs as it is written."""
import re

import numpy
from PIL import Image

import posterink
from conftest import REPOSITORY


def test_readme_example(photo, tmp_path, monkeypatch):
    readme = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## From Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    Image.fromarray(photo).save(tmp_path / "photo.jpg", quality=95)
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {})
    with Image.open("photo.jpg") as decoded:
        expected = posterink.render(decoded, levels=6)
    with Image.open("poster.png") as written:
        assert numpy.array_equal(numpy.asarray(written), expected)
