"""Converts a folder of photographs into posters on a Dask cluster.

On this machine, with a local cluster of one worker process per core, by
the Python that has posterink installed (the virtual environment's):

    ~/posterink-env/bin/python dask_folder.py photos posters --levels 6

On a real cluster, the same code pointed at its scheduler:

    ~/posterink-env/bin/python dask_folder.py photos posters --scheduler tcp://scheduler.example:8786

Each task converts one picture with posterink.convert on one thread of a
worker, so a worker runs as many pictures at once as it has threads. The
workers read and write the files themselves: on a real cluster both folders
must be on storage every worker sees under the same path (NFS, say), and
posterink must be installed in every worker's Python. Every knob of the look
is an option (--levels, --darken, --no-outline, ...), built from the library's
table. Every file of a format this build of posterink reads is converted
(posterink.formats_read()); the others are listed as skipped, with why. A
picture that fails is reported with its message; the others go on.
"""
import argparse
import sys
from pathlib import Path

import posterink

# The extensions of every format posterink can read, by the name
# posterink.formats_read() gives the format where the build has it.
EXTENSIONS = {
    "BMP": {".bmp", ".dib"},
    "PNG": {".png"},
    "JPEG": {".jpg", ".jpeg", ".jpe", ".jfif"},
    "WebP": {".webp"},
    "TIFF": {".tif", ".tiff"},
    "HEIC": {".heic", ".heif", ".hif"},
    "AVIF": {".avif"},
}


def pictures_in(folder):
    """The files of folder this build reads, sorted, and {file name: why skipped}."""
    names = posterink.formats_read().replace(" and ", ", ").split(", ")
    built = set().union(*(EXTENSIONS.get(name, set()) for name in names))
    known = {extension: name for name, extensions in EXTENSIONS.items() for extension in extensions}
    pictures, skipped = [], {}
    for path in sorted(Path(folder).iterdir()):
        extension = path.suffix.lower()
        if not path.is_file():
            continue
        if extension in built:
            pictures.append(path)
        elif extension in known:
            skipped[path.name] = f"this build of posterink does not read {known[extension]}"
        else:
            skipped[path.name] = "not a picture format posterink reads (" + posterink.formats_read() + ")"
    return pictures, skipped


def poster_of(source, target, look):
    """One task: the poster of source at target; None, or the message of the failure."""
    try:
        posterink.convert(source, target, look=look, threads=1)
    except (OSError, ValueError, MemoryError) as failure:
        return str(failure)
    return None


def convert_folder(client, source_folder, target_folder, look=None, extension=".png"):
    """Converts every picture of source_folder on the cluster of client.

    Returns {picture name: None for a poster written, or the failure's message}.
    """
    source_folder, target_folder = Path(source_folder), Path(target_folder)
    target_folder.mkdir(parents=True, exist_ok=True)
    look = look or posterink.Look()
    pictures, _ = pictures_in(source_folder)
    futures = client.map(poster_of, [str(p) for p in pictures],
                         [str(target_folder / (p.stem + extension)) for p in pictures],
                         look=look, pure=False)
    return {p.name: result for p, result in zip(pictures, client.gather(futures))}


def add_knob_options(parser):
    """--levels, --smooth-radius, ...: one option per knob of the library's look."""
    for knob in posterink.knobs():
        flag = "--" + knob.name.replace("_", "-")
        if knob.kind == "boolean":
            parser.add_argument(flag, dest=knob.name, action=argparse.BooleanOptionalAction,
                                help=knob.description)
        else:
            kinds = {"integer": int, "real": float, "choice": str}
            parser.add_argument(flag, dest=knob.name, type=kinds[knob.kind], help=knob.description)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="the folder of pictures (" + posterink.formats_read() + ")")
    parser.add_argument("target", help="the folder of the posters")
    parser.add_argument("--scheduler", help="a Dask scheduler's address; else a local cluster")
    parser.add_argument("--format", default="png", choices=["png", "jpg", "bmp"])
    parser.add_argument("--style", help="a style: " + ", ".join(posterink.styles()))
    add_knob_options(parser)
    arguments = parser.parse_args(argv)
    changes = {k.name: getattr(arguments, k.name) for k in posterink.knobs()
               if getattr(arguments, k.name) is not None}
    look = posterink.Look(arguments.style, **changes)

    from dask.distributed import Client, LocalCluster

    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        client = Client(LocalCluster(threads_per_worker=1))
    with client:
        results = convert_folder(client, arguments.source, arguments.target, look,
                                 "." + arguments.format)
    failed = {name: message for name, message in results.items() if message}
    for name, message in failed.items():
        print(f"{name}: {message}", file=sys.stderr)
    _, skipped = pictures_in(arguments.source)
    for name, reason in skipped.items():
        print(f"{name}: skipped: {reason}")
    print(f"{len(results) - len(failed)} of {len(results)} pictures converted"
          + (f"; {len(skipped)} other files skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
