"""Progress, and stopping a render: from a progress function, and by a real Ctrl-C."""
import io
import os
import re
import signal
import subprocess
import sys
import textwrap
import time

import numpy
import pytest

import posterink


def test_progress_sees_the_fraction_done(small):
    seen = []
    posterink.render(small, threads=2, progress=seen.append)
    assert seen and seen[-1] == 1.0
    assert all(0.0 <= f <= 1.0 for f in seen)
    assert seen == sorted(seen)


def test_tqdm_bar(small):
    tqdm = pytest.importorskip("tqdm").tqdm
    with tqdm(total=100, file=io.StringIO()) as bar:
        posterink.render(small, progress=bar)
        assert bar.n == pytest.approx(100)


@pytest.mark.parametrize("raised", [KeyboardInterrupt, ZeroDivisionError])
def test_an_exception_in_progress_stops_the_render_and_leaves_no_half_poster(photo, raised):
    out = numpy.full(photo.shape, 7, numpy.uint8)
    calls = []

    def progress(fraction):
        calls.append(fraction)
        if len(calls) == 2:
            raise raised("stop here")

    with pytest.raises(raised, match="stop here"):
        posterink.render(photo, threads=1, out=out, progress=progress)
    assert len(calls) == 2, "the render went on after progress raised"
    assert not out.any(), "a stopped render left bytes of a poster in out"


def test_ctrl_c_stops_a_long_render_with_keyboard_interrupt(tmp_path):
    """A real SIGINT, in a Python of its own, while a large picture renders on one thread."""
    script = textwrap.dedent("""
        import sys
        import numpy
        import posterink

        pixels = numpy.random.default_rng(5).integers(0, 256, (3000, 4000, 3), dtype=numpy.uint8)
        seen = []

        def progress(fraction):
            seen.append(fraction)
            if len(seen) == 1:
                print("started", flush=True)

        try:
            posterink.render(pixels, threads=1, smooth_radius=7, progress=progress)
        except KeyboardInterrupt:
            print(f"interrupted at {seen[-1]}", flush=True)
            sys.exit(3)
        print("finished", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        os.kill(child.pid, signal.SIGINT)
        line = child.stdout.readline()
        assert child.wait(timeout=120) == 3, line
    finally:
        child.kill()
        child.wait()
    fraction = float(line.split()[-1])
    assert line.startswith("interrupted at") and fraction < 1.0


def test_ctrl_c_on_one_thread_stops_within_a_small_share_of_the_picture():
    """A real SIGINT, with no progress function: the render stops well before
    an eighth of the picture's time has passed, not at the end of a quarter."""
    script = textwrap.dedent("""
        import time
        import numpy
        import posterink

        pixels = numpy.random.default_rng(7).integers(0, 256, (3000, 4000, 3), dtype=numpy.uint8)
        start = time.monotonic()
        posterink.render(pixels[:375], threads=1, smooth_radius=15)
        print(f"eighth {time.monotonic() - start}", flush=True)
        try:
            posterink.render(pixels, threads=1, smooth_radius=15)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        else:
            print("finished", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        eighth = float(child.stdout.readline().split()[1])
        # Into the render, and early in what used to be one band.
        time.sleep(min(0.1, eighth / 4))
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        line = child.stdout.readline()
        late = time.monotonic() - sent
        assert child.wait(timeout=120) == 0
    finally:
        child.kill()
        child.wait()
    assert line == "interrupted\n"
    assert late < eighth, f"stopped {late:.2f} s after Ctrl-C; an eighth of the picture takes {eighth:.2f} s"


def test_a_tqdm_bar_counts_whole_steps(small):
    tqdm = pytest.importorskip("tqdm").tqdm
    shown = io.StringIO()
    with tqdm(file=shown, mininterval=0) as bar:
        posterink.render(small, threads=2, progress=bar)
        assert bar.n == bar.total == 100
    counts = [float(text) for text in re.findall(r"(\d+(?:\.\d+)?)/100", shown.getvalue())]
    assert counts and all(count.is_integer() for count in counts), counts
