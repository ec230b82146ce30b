#!/usr/bin/python3
"""How each style's outlines sit on real photographs, beside G'MIC's cartoon.

For every photograph and look, three measures of the poster:
  outlined  the share of pixels whose brightness the outlines lower by 16 or
            more (the poster against the same look with no outlines);
  mean      the change of the mean brightness against the photograph, in percent;
  on edges  the share of those outlined pixels within 2 pixels of an edge that
            Canny (thresholds 40 and 100) finds in the photograph blurred with
            a Gaussian of sigma 2: a stand-in for the boundaries of objects.
Brightness is (299 R + 587 G + 114 B) / 1000. Needs Debian's python3-opencv,
and gmic for the comparison (left out when it is missing).

    bench/look_measures.py build/bin/posterink photo.jpg ... > table.md

LOOKS=photo,comic limits the looks ("gmic" is G'MIC's cartoon).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np

STYLES = ["classic", "photo", "comic", "painted"]
GMIC_CARTOON = "3,150,20,0.25,1.5,8"      # its defaults
GMIC_NO_LINES = "3,150,20,0,1.5,8"        # the same with lines of no thickness


def brightness(bgr):
    b, g, r = [bgr[:, :, i].astype(np.int32) for i in range(3)]
    return (299 * r + 587 * g + 114 * b) // 1000


def measures(original, lined, unlined):
    y0 = brightness(original)
    lowered = (brightness(unlined) - brightness(lined)) >= 16
    grey = cv2.cvtColor(original, cv2.COLOR_BGR2GRAY)
    edges = cv2.Canny(cv2.GaussianBlur(grey, (0, 0), 2.0), 40, 100)
    near = cv2.dilate(edges, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (5, 5))) > 0
    outlined = lowered.mean() * 100
    on_edges = (near & lowered).sum() / max(lowered.sum(), 1) * 100
    mean = (brightness(lined).mean() - y0.mean()) / y0.mean() * 100
    return outlined, mean, on_edges


def posterink(tool, src, dst, *options):
    subprocess.run([tool, *options, src, dst], check=True)
    return cv2.imread(dst)


def gmic(src, dst, args):
    subprocess.run(["gmic", "-input", src, "-cartoon", args, "-output", dst],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cv2.imread(dst)


def main():
    tool, photos = sys.argv[1], sys.argv[2:]
    looks = STYLES + (["gmic cartoon"] if shutil.which("gmic") else [])
    if os.environ.get("LOOKS"):
        wanted = os.environ["LOOKS"].split(",")
        looks = [look for look in looks if look.split()[0] in wanted]
    print("| photograph | " + " | ".join(looks) + " |")
    print("|---|" + "---:|" * len(looks))
    with tempfile.TemporaryDirectory() as tmp:
        for photo in photos:
            original = cv2.imread(photo)
            cells = []
            for look in looks:
                a, b = os.path.join(tmp, "a.png"), os.path.join(tmp, "b.png")
                if look.startswith("gmic"):
                    lined, unlined = gmic(photo, a, GMIC_CARTOON), gmic(photo, b, GMIC_NO_LINES)
                else:
                    lined = posterink(tool, photo, a, "--style", look)
                    unlined = posterink(tool, photo, b, "--style", look, "--no-outline")
                cells.append("%.1f %% / %+.0f %% / %.0f %%" % measures(original, lined, unlined))
            name = os.path.splitext(os.path.basename(photo))[0]
            print("| " + name + " | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
