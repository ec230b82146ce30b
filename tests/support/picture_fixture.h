// Small PNG, JPEG and bitmap files of every kind, built in memory with the
// format libraries' own encoders or byte by byte, for the tests and the fuzz
// seeds.
#ifndef POSTERINK_TESTS_PICTURE_FIXTURE_H
#define POSTERINK_TESTS_PICTURE_FIXTURE_H

#include <cstdint>
#include <vector>

#include "support/bmp_fixture.h"

namespace posterink::testing {

struct PngPicture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bit_depth = 8;
    bool interlaced = false;
    // Every sample of every pixel, rows top-down, in the file's order.
    std::vector<std::uint32_t> samples;
    Bytes palette;  // RGB triples, for color type 3
    Bytes alphas;   // tRNS: one alpha per palette entry from the first
};

int png_channels(int color_type);

// Encodes with libspng; empty if it refuses.
Bytes make_png(const PngPicture& png);

// Encodes width x height RGB pixels (rows top-down) with TurboJPEG at quality
// 90; subsampling is a TJSAMP_* value, TJSAMP_GRAY for a greyscale file.
Bytes make_jpeg(const Bytes& rgb, int width, int height, int subsampling, bool progressive);

// The JPEG with an EXIF segment carrying this orientation after its start.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation, bool big_endian = false);

// A bitmap of any kind, headers and pixels as given.
struct BmpKind {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: rows top-down
    std::uint16_t bit_count = 24;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;        // 12, 40, 52, 56, 108 or 124
    std::vector<std::uint32_t> masks;    // in the header from 52 bytes on, else after it
    Bytes palette;                       // 4 bytes an entry (3 with a 12-byte header)
    std::uint32_t colours_used = 0;
    Bytes pixels;                        // as stored
};

Bytes make_bmp_kind(const BmpKind& kind);

}  // namespace posterink::testing

#endif
