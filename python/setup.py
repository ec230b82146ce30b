"""Builds posterink._posterink with the library's own CMake build.

The package lives inside the library's repository and compiles the library's
sources into the extension, so it is installed from the repository
(`pip install ./python`), not from a source archive of this folder alone.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent


def library_version():
    if not (REPOSITORY / "src" / "entry").is_dir():
        sys.exit(f"{HERE} is not inside the PosterInk repository, whose sources the extension is "
                 "built from: install it from there (pip install ./python, with pip 21.3 or later)")
    text = (REPOSITORY / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(PosterInk\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures python/CMakeLists.txt and builds its one module where setuptools wants it."""

    def build_extension(self, ext):
        import pybind11

        output = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            [
                "cmake", "-S", str(HERE), "-B", str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython_EXECUTABLE={sys.executable}",
                f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
                f"-DPOSTERINK_PYTHON_VERSION={library_version()}",
                f"-DPOSTERINK_PYTHON_OUTPUT={output}",
                # Further settings of the library's build, such as -DPOSTERINK_JPEG=OFF.
                *shlex.split(os.environ.get("CMAKE_ARGS", "")),
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_posterink", "-j", jobs], check=True
        )
        if not self.inplace:
            write_stubs(output, Path(self.build_lib) / "posterink" / "__init__.pyi")


STUB_TYPES = {"integer": "int", "real": "float", "boolean": "bool", "choice": "Union[str, int]"}

# Prints the knob table of the module at argv[1] as JSON.
KNOB_TABLE = """
import importlib.util, json, sys
found = importlib.util.spec_from_file_location("posterink._posterink", sys.argv[1])
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
print(json.dumps([(knob["name"], knob["kind"]) for knob in module._knobs()]))
"""


def write_stubs(module, stubs):
    """The package's stubs with each knob of the library just built as a typed keyword.

    posterink/__init__.pyi types the knobs as **knobs, which stays right for
    any library; the installed copy names them, for editors and type checkers.
    """
    table = json.loads(subprocess.run([sys.executable, "-c", KNOB_TABLE, str(module)],
                                      check=True, capture_output=True, text=True).stdout)
    # edge_threshold takes 'auto' too, as the tool's --edge-threshold does.
    types = {name: "Union[int, str]" if name == "edge_threshold" else STUB_TYPES[kind]
             for name, kind in table}
    typed = [f"{name}: {types[name]} = ..." for name, _ in table]
    text = (HERE / "posterink" / "__init__.pyi").read_text(encoding="utf-8")
    text = text.replace("    **knobs: KnobValue,\n", "".join(f"    {k},\n" for k in typed))
    text = text.replace(", **knobs: KnobValue)", ", " + ", ".join(typed) + ")")
    attributes = "".join(f"    {name}: {STUB_TYPES[kind]}\n" for name, kind in table)
    text = text.replace("class Look:\n", "class Look:\n" + attributes)
    stubs.parent.mkdir(parents=True, exist_ok=True)
    stubs.write_text(text, encoding="utf-8")


setup(
    version=library_version(),
    ext_modules=[Extension("posterink._posterink", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
