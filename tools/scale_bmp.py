#!/usr/bin/env python3
"""Scales a 24-bit bottom-up BMP to another size, bilinearly (standard library only).

Makes the large photographs of the batch benchmark from the bundled sample:
    tools/scale_bmp.py examples/astronaut.bmp photo.bmp 1920 1080
Sample points sit at pixel centres; the picture is stretched to the new shape.
"""
import sys

from bmp24 import read_bmp24, write_bmp24


def taps(source_size, target_size):
    """For each target position: the two source positions and the second one's weight."""
    result = []
    for t in range(target_size):
        s = min(max((t + 0.5) * source_size / target_size - 0.5, 0.0), source_size - 1.0)
        low = int(s)
        high = min(low + 1, source_size - 1)
        result.append((low, high, s - low))
    return result


def scale(width, height, rows, new_width, new_height):
    column_taps = [(3 * low, 3 * high, w) for low, high, w in taps(width, new_width)]
    out = []
    for low, high, wy in taps(height, new_height):
        a, b = rows[low], rows[high]
        # Between the two source rows first, then along the blended row.
        blended = [a[i] + (b[i] - a[i]) * wy for i in range(3 * width)]
        row = bytearray(3 * new_width)
        o = 0
        for left, right, wx in column_taps:
            for c in range(3):
                p = blended[left + c]
                row[o] = int(p + (blended[right + c] - p) * wx + 0.5)
                o += 1
        out.append(bytes(row))
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: scale_bmp.py INPUT.bmp OUTPUT.bmp WIDTH HEIGHT")
    source, target = sys.argv[1], sys.argv[2]
    new_width, new_height = int(sys.argv[3]), int(sys.argv[4])
    if new_width <= 0 or new_height <= 0:
        sys.exit("WIDTH and HEIGHT must be positive")
    width, height, rows = read_bmp24(source)
    write_bmp24(target, new_width, new_height, scale(width, height, rows, new_width, new_height))


if __name__ == "__main__":
    main()
