#!/usr/bin/env python3
"""Writes a 24-bit bottom-up BMP as an RGB PNG (standard library only).

Used to make the pictures under docs/ from the command-line tool's output:
    tools/bmp_to_png.py build/astronaut-posterink.bmp docs/astronaut-posterink.png
"""
import struct
import sys
import zlib

from bmp24 import read_bmp24


def top_down_rgb(rows):
    """The rows of a bottom-up BGR picture, top row first, as RGB."""
    out = []
    for row in reversed(rows):
        rgb = bytearray(len(row))
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        out.append(bytes(rgb))
    return out


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    open(path, "wb").write(png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: bmp_to_png.py INPUT.bmp OUTPUT.png")
    width, height, rows = read_bmp24(sys.argv[1])
    write_png(sys.argv[2], width, height, top_down_rgb(rows))
