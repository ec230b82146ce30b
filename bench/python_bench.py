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
import os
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


PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_double)
GO_ON = PROGRESS(lambda user, fraction: 0)


def library_render(library, threads, watched=False):
    """posterink_render called directly, RGB to RGB; watched: with a progress
    function that only goes on, as the binding's on the main thread."""
    options = Options()
    library.posterink_options_init(ctypes.byref(options), ctypes.sizeof(Options))
    options.threads = threads
    if watched:
        options.progress = ctypes.cast(GO_ON, ctypes.c_void_p)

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

    print(f"{platform.processor() or platform.machine()}, "
          f"{len(os.sched_getaffinity(0))} cores usable, posterink {posterink.__version__}; "
          f"{arguments.runs} alternating rounds, minimum and median")

    def report(label, times, base=None):
        low, middle = min(times), statistics.median(times)
        ratio = f"  {low / min(base):.3f}x, {middle / statistics.median(base):.3f}x" if base else ""
        print(f"{label:56s} {low * 1000:7.1f} {middle * 1000:7.1f} ms{ratio}")

    # Alternating rounds, so that a change in the machine's load reaches all alike.
    watched = library_render(library, threads=1, watched=True)
    calls = {"library": lambda: direct(pixels, out),
             "library with a progress function": lambda: watched(pixels, out),
             "binding, out=": lambda: posterink.render(pixels, threads=1, out=out),
             "binding, new array": lambda: posterink.render(pixels, threads=1)}
    rounds = alternate(calls, arguments.runs)
    for name, times in rounds.items():
        report(f"1920 x 1080, 1 thread, {name}", times, rounds["library"])
    for name in ("binding, out=", "binding, new array"):
        report(f"{name}, against the library with progress", rounds[name],
               rounds["library with a progress function"])

    # Four pictures at once against one alone, through the binding and, as the
    # peer, through the library called directly (ctypes releases the GIL too):
    # what the machine's shared cache and memory allow, and what the binding adds.
    pictures = [picture(seed) for seed in range(4)]
    outs = [numpy.empty_like(p) for p in pictures]
    ways = {"binding": lambda i: posterink.render(pictures[i], threads=1, out=outs[i]),
            "library": lambda i: direct(pictures[i], outs[i])}
    with ThreadPoolExecutor(max_workers=4) as pool:
        calls = {}
        for name, render in ways.items():
            calls[f"{name}, one picture alone"] = lambda render=render: render(0)
            calls[f"{name}, four on four Python threads"] = (
                lambda render=render: list(pool.map(render, range(4))))
        rounds = alternate(calls, arguments.runs)
    for name in ways:
        alone = rounds[f"{name}, one picture alone"]
        report(f"{name}, one picture alone", alone)
        report(f"{name}, four on four Python threads", rounds[f"{name}, four on four Python threads"],
               alone)


def alternate(calls, runs):
    """Each call's times over runs rounds, one call of each a round, each round
    starting one call later, so that none is always first."""
    rounds = {name: [] for name in calls}
    names = list(calls)
    for turn in range(runs):
        for name in names[turn % len(names):] + names[:turn % len(names)]:
            call = calls[name]
            start = time.perf_counter()
            call()
            rounds[name].append(time.perf_counter() - start)
    return rounds


if __name__ == "__main__":
    main()
