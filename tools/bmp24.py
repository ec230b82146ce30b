"""24-bit uncompressed bottom-up BMP files for the helper scripts (standard library only)."""
import struct
import sys


def read_bmp24(path):
    """Returns width, height and the rows as stored (bottom row first), BGR bytes without padding."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        sys.exit(f"{path}: not a BMP file")
    off_bits, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bit_count, compression = struct.unpack_from("<HI", data, 28)
    if bit_count != 24 or compression != 0 or width <= 0 or height <= 0:
        sys.exit(f"{path}: not a 24-bit uncompressed bottom-up BMP")
    stride = (3 * width + 3) & ~3
    rows = [data[off_bits + y * stride:off_bits + y * stride + 3 * width] for y in range(height)]
    return width, height, rows


def write_bmp24(path, width, height, rows):
    """Writes rows as stored (bottom row first), BGR bytes without padding, behind a 54-byte header."""
    stride = (3 * width + 3) & ~3
    padding = b"\x00" * (stride - 3 * width)
    size = stride * height
    header = (b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54)
              + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 0, 0, 0, 0))
    with open(path, "wb") as f:
        f.write(header)
        for row in rows:
            f.write(row + padding)
