"""Builds posterink._posterink with the library's own CMake build.

The package lives inside the library's repository and compiles the library's
sources into the extension, so it is installed from the repository
(`pip install ./python`), not from a source archive of this folder alone.
"""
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


setup(
    version=library_version(),
    ext_modules=[Extension("posterink._posterink", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
