"""Renders from several Python threads at once give each its own right bytes."""
from concurrent.futures import ThreadPoolExecutor

import numpy

import posterink


def test_parallel_renders(photo):
    jobs = [(photo[:300, :400], {}), (photo[100:, 50:], dict(levels=4)),
            (photo[::-1, 100:300], dict(outline=False)), (photo[50:450, 60:300], dict(darken=200)),
            (photo[:, :, 0], {}), (photo[200:, :], dict(smooth_radius=1))] * 2
    expected = [posterink.render(pixels, threads=1, **knobs) for pixels, knobs in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda job: posterink.render(job[0], threads=1, **job[1]), jobs))
    for i, (result, wanted) in enumerate(zip(results, expected)):
        assert numpy.array_equal(result, wanted), i
