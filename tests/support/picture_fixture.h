// Small PNG, JPEG, WebP, TIFF, HEIC, AVIF and bitmap files of every kind,
// built in memory with the format libraries' own encoders or byte by byte, and
// ICC profiles made with LittleCMS, for the tests and the fuzz seeds.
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
    Bytes icc;      // iCCP
    bool srgb = false;   // an sRGB chunk
    double gamma = 0;    // gAMA, when above 0
};

int png_channels(int color_type);

// Encodes with libspng; empty if it refuses.
Bytes make_png(const PngPicture& png);

// Encodes width x height RGB pixels (rows top-down) with TurboJPEG at quality
// 90; subsampling is a TJSAMP_* value, TJSAMP_GRAY for a greyscale file.
Bytes make_jpeg(const Bytes& rgb, int width, int height, int subsampling, bool progressive);

// The JPEG with an EXIF segment carrying this orientation after its start.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation, bool big_endian = false);

// A YCCK JPEG (the kind Adobe's programs write, with their marker) of width x
// height CMYK samples as stored, 4 a pixel, rows top-down.
Bytes make_cmyk_jpeg(const Bytes& cmyk, int width, int height);

// The JPEG with an ICC profile in APP2 segments after its start, split into
// chunks of at most chunk_bytes.
Bytes with_icc_profile(const Bytes& jpeg, const Bytes& icc, std::size_t chunk_bytes = 65519);

// RGB profiles made by LittleCMS: Adobe RGB (1998), Display P3, and sRGB's
// primaries with a straight (linear) curve.
Bytes adobe_rgb_profile();
Bytes display_p3_profile();
Bytes linear_srgb_profile();

// WebP of RGB or RGBA pixels (3 or 4 bytes a pixel, rows top-down).
Bytes make_webp(const Bytes& pixels, int width, int height, bool alpha, bool lossless);

// A TIFF of one or more pages, each the same picture.
struct TiffPicture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int photometric = 2;  // 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 6 YCbCr
    int bit_depth = 8;
    int alpha = 0;        // 0 none, 1 associated (premultiplied), 2 unassociated
    int compression = 1;  // 1 none, 5 LZW, 8 deflate, 7 JPEG
    bool big_endian = false;
    int pages = 1;
    // Every sample of every pixel, rows top-down, in the file's order.
    std::vector<std::uint32_t> samples;
    std::vector<std::uint16_t> palette;  // 3 << bit_depth entries: reds, greens, blues
    Bytes icc;
};

// Written by libtiff; empty if it refuses.
Bytes make_tiff(const TiffPicture& tiff);

// HEIC (HEVC) or AVIF (AV1) of RGB pixels (rows top-down), through libheif's
// encoders, lossy at quality 90, with the ICC profile and an XMP item of the
// bytes given, where given; the XMP item's bytes follow the picture's.
Bytes make_heif(const Bytes& rgb, int width, int height, bool avif, const Bytes& icc = {},
                const Bytes& xmp = {});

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
