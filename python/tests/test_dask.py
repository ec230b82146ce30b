"""The documented Dask example, on a local cluster of two worker processes."""
import importlib.util
from pathlib import Path

import numpy
import pytest
from PIL import Image

import posterink

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "dask_folder.py"


def load_example():
    found = importlib.util.spec_from_file_location("dask_folder", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_a_folder_on_a_local_cluster(photo, tmp_path, capsys):
    distributed = pytest.importorskip("distributed")
    source = tmp_path / "photos"
    source.mkdir()
    crops = {f"crop{i}.png": photo[40 * i:40 * i + 90, 30 * i:30 * i + 120] for i in range(5)}
    for name, pixels in crops.items():
        Image.fromarray(pixels).save(source / name)
    Image.fromarray(photo[:64, :64]).save(source / "last.jpg", quality=95)
    # Formats beyond BMP, PNG and JPEG, each under an extension of its own.
    extra = {"phone.webp": dict(lossless=True), "scan.TIFF": {}}
    for name, options in extra.items():
        crops[name] = photo[100:150, 200:260]
        Image.fromarray(crops[name]).save(source / name, **options)
    (source / "notes.txt").write_text("not a picture")
    (source / "broken.bmp").write_bytes(b"BM and nothing more")

    example = load_example()
    look = posterink.Look(levels=5, darken=110)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster:
        with distributed.Client(cluster) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            results = example.convert_folder(client, source, tmp_path / "posters", look)
        # The command line, pointed at the cluster's scheduler as at a real one's.
        status = example.main([str(source), str(tmp_path / "by-address"), "--levels", "5",
                               "--darken", "110", "--scheduler", cluster.scheduler_address])
    assert status == 1, "the broken picture was not reported"
    printed = capsys.readouterr().out
    assert "notes.txt: skipped: not a picture format posterink reads" in printed
    assert f"{len(crops) + 1} of {len(crops) + 2} pictures converted; 1 other files skipped" in printed

    assert set(results) == set(crops) | {"last.jpg", "broken.bmp"}
    assert results.pop("broken.bmp").endswith("broken.bmp: the file ends inside its BMP header")
    assert all(message is None for message in results.values()), results
    with Image.open(source / "last.jpg") as decoded:
        crops["last.jpg"] = numpy.asarray(decoded.convert("RGB"))
    for name, pixels in crops.items():
        with Image.open(tmp_path / "posters" / (Path(name).stem + ".png")) as written:
            assert numpy.array_equal(numpy.asarray(written), posterink.render(pixels, look=look)), name
        by_address = tmp_path / "by-address" / (Path(name).stem + ".png")
        assert by_address.read_bytes() == (tmp_path / "posters" / by_address.name).read_bytes()
    assert not (tmp_path / "posters" / "broken.png").exists()


def test_command_line_options_come_from_the_knob_table():
    example = load_example()
    import argparse

    parser = argparse.ArgumentParser()
    example.add_knob_options(parser)
    arguments = parser.parse_args(["--levels", "4", "--no-outline", "--sigma-color", "12.5"])
    assert (arguments.levels, arguments.outline, arguments.sigma_color) == (4, False, 12.5)
    for knob in posterink.knobs():
        assert hasattr(arguments, knob.name)
