#!/usr/bin/env python3
"""Writes a 24-bit bottom-up BMP as an RGB PNG (standard library only).

Used to make the pictures under docs/ from the command-line tool's output:
    tools/bmp_to_png.py build/astronaut-posterink.bmp docs/astronaut-posterink.png
"""
import struct
import sys
import zlib


def read_bmp24(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        sys.exit(f"{path}: not a BMP file")
    off_bits, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bit_count, compression = struct.unpack_from("<HI", data, 28)
    if bit_count != 24 or compression != 0 or width <= 0 or height <= 0:
        sys.exit(f"{path}: not a 24-bit uncompressed bottom-up BMP")
    stride = (3 * width + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[off_bits + y * stride:off_bits + y * stride + 3 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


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
    write_png(sys.argv[2], *read_bmp24(sys.argv[1]))
