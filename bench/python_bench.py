"""What the Python binding adds to a render, and four Python threads at once.

    python3 bench/python_bench.py --library build/lib/libposterink.so.1

run with the Python that has posterink installed (see docs/python.md). A
1920 x 1080 picture made from the bundled photograph is rendered on one
thread by posterink_render of the shared library, called through ctypes (the
library's own time: ctypes adds microseconds), and by posterink.render,
alternately, and the medians are compared; then four pictures are rendered
by four Python threads at once, each with threads=1, against one alone.
Both calls' bytes are checked to be equal before anything is timed.
"""
import argparse
import ctypes
import platform
import statistics
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy
from PIL import Image

import posterink

REPOSITORY = Path(__file__).resolve().parents[1]
LAYOUT_RGB = 1


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("threads", ctypes.c_int32),
                ("progress", ctypes.c_void_p), ("progress_user", ctypes.c_void_p),
                ("cancel_flag", ctypes.c_void_p)]


def library_render(library, threads):
    """posterink_render called directly, RGB to RGB."""
    options = Options()
    library.posterink_options_default(ctypes.byref(options))
    options.threads = threads

    def render(pixels, out):
        height, width, _ = pixels.shape
        status = library.posterink_render(
            pixels.ctypes.data_as(ctypes.c_void_p), width, height, ctypes.c_ssize_t(width * 3),
            LAYOUT_RGB, out.ctypes.data_as(ctypes.c_void_p), ctypes.c_ssize_t(width * 3),
            LAYOUT_RGB, None, ctypes.byref(options), None)
        assert status == 0, status

    return render


def picture(seed):
    """1920 x 1080 from the bundled photograph, cropped differently for each seed."""
    photo = Image.open(REPOSITORY / "examples" / "astronaut.bmp").convert("RGB")
    box = (seed * 16, seed * 8, 512 - seed * 8, 512 - seed * 16)
    return numpy.asarray(photo.crop(box).resize((1920, 1080), Image.LANCZOS))


def median_seconds(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="libposterink.so.1 of the same sources")
    parser.add_argument("--runs", type=int, default=15)
    arguments = parser.parse_args()
    library = ctypes.CDLL(arguments.library)
    library.posterink_render.restype = ctypes.c_int
    library.posterink_render.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_ssize_t, ctypes.c_int,
        ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
        ctypes.c_void_p]

    pixels = picture(0)
    direct = library_render(library, threads=1)
    out = numpy.empty_like(pixels)
    direct(pixels, out)
    assert numpy.array_equal(out, posterink.render(pixels, threads=1)), "the two calls differ"

    print(f"{platform.processor() or platform.machine()}, {len(__import__('os').sched_getaffinity(0))} cores usable, "
          f"posterink {posterink.__version__}, median of {arguments.runs} runs")
    # Alternating rounds, so that a change in the machine's load reaches both alike.
    rounds = {"library": [], "binding, out=": [], "binding, new array": []}
    calls = {"library": lambda: direct(pixels, out),
             "binding, out=": lambda: posterink.render(pixels, threads=1, out=out),
             "binding, new array": lambda: posterink.render(pixels, threads=1)}
    for _ in range(arguments.runs):
        for name, call in calls.items():
            rounds[name].append(median_seconds(call, 1))
    base = statistics.median(rounds["library"])
    for name, times in rounds.items():
        value = statistics.median(times)
        print(f"1920 x 1080, 1 thread, {name:20s} {value * 1000:8.1f} ms  {value / base:.3f}x")

    pictures = [picture(seed) for seed in range(4)]
    one = median_seconds(lambda: posterink.render(pictures[0], threads=1), arguments.runs)
    with ThreadPoolExecutor(max_workers=4) as pool:
        def four():
            list(pool.map(lambda p: posterink.render(p, threads=1), pictures))
        four()
        together = median_seconds(four, arguments.runs)
    print(f"one picture alone, threads=1:            {one * 1000:8.1f} ms")
    print(f"four pictures on four Python threads:    {together * 1000:8.1f} ms  {together / one:.2f}x")


if __name__ == "__main__":
    main()
