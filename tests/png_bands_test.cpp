// PNG files written in bands compressed on several threads: every thread count
// gives a file that libspng and a plain zlib reading of its chunks both decode
// to the raster's very pixels, with every checksum right.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "support/bmp_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::TempDir;

std::uint32_t get_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// The PNG's RGB rows, top first, read with zlib alone: each chunk's CRC
// checked, the IDAT data joined and inflated (which checks the Adler-32), the
// filter bytes taken off. Empty, with a reason in *why, on any fault.
Bytes rows_by_zlib(const Bytes& file, std::int32_t width, std::int32_t height,
                   std::string* why) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        *why = "no signature";
        return {};
    }
    Bytes joined;
    bool ended = false;
    for (std::size_t at = 8; at < file.size();) {
        if (file.size() - at < 12) {
            *why = "chunk cut short";
            return {};
        }
        const std::uint32_t length = get_u32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (file.size() - at - 12 < length) {
            *why = type + " cut short";
            return {};
        }
        const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
        if (crc != get_u32(&file[at + 8 + length])) {
            *why = "bad CRC on " + type;
            return {};
        }
        if (type == "IHDR" && (get_u32(&file[at + 8]) != static_cast<std::uint32_t>(width) ||
                               get_u32(&file[at + 12]) != static_cast<std::uint32_t>(height))) {
            *why = "other dimensions";
            return {};
        }
        if (type == "IDAT") joined.insert(joined.end(), &file[at + 8], &file[at + 8 + length]);
        if (type == "IEND") ended = at + 12 == file.size();
        at += 12 + length;
    }
    if (!ended) {
        *why = "no IEND at the end";
        return {};
    }
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
    Bytes filtered(row_bytes * height + 1);
    uLongf size = static_cast<uLongf>(filtered.size());
    if (uncompress(filtered.data(), &size, joined.data(), static_cast<uLong>(joined.size())) !=
            Z_OK ||
        size != row_bytes * height) {
        *why = "zlib stream does not inflate to the rows";
        return {};
    }
    Bytes rgb;
    for (std::int32_t y = 0; y < height; ++y) {
        if (filtered[y * row_bytes] != 0) {
            *why = "a row filtered";
            return {};
        }
        rgb.insert(rgb.end(), &filtered[y * row_bytes + 1], &filtered[(y + 1) * row_bytes]);
    }
    return rgb;
}

// Flat areas with edges and a band of noise, as a poster with some texture.
Bytes poster_like(std::int32_t w, std::int32_t h) {
    Bytes px(static_cast<std::size_t>(h) * testing::stride_of(w), 0);
    std::uint32_t state = 5;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                const bool noisy = y % 97 < 9;
                const std::uint32_t flat = ((x / 37 + y / 23) * (c + 3) * 36) % 256;
                px[static_cast<std::size_t>(y) * testing::stride_of(w) + 3 * x + c] =
                    static_cast<std::uint8_t>(noisy ? state >> 24 : flat);
            }
        }
    }
    return px;
}

TEST(PngBands, EveryThreadCountDecodesToTheSamePixels) {
    struct Case {
        std::int32_t w, h;
    };
    // One band, a few, and many bands of a row or two each.
    const std::vector<Case> cases = {{1, 1}, {37, 5}, {1100, 700}, {2000, 1501}, {40000, 120}};
    TempDir dir;
    for (const Case& c : cases) {
        const std::int32_t stride = testing::stride_of(c.w);
        const Bytes px = poster_like(c.w, c.h);
        Bytes top_first_rgb;
        for (std::int32_t y = c.h - 1; y >= 0; --y) {
            for (std::int32_t x = 0; x < c.w; ++x) {
                const std::uint8_t* p = &px[static_cast<std::size_t>(y) * stride + 3 * x];
                top_first_rgb.insert(top_first_rgb.end(), {p[2], p[1], p[0]});
            }
        }
        for (const std::int32_t threads : {1, 2, 3, 8, 15}) {
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " on " +
                                     std::to_string(threads) + " threads";
            const std::string path = dir.file("out.png");
            std::string message;
            ASSERT_TRUE(write_picture_file(path.c_str(), PictureFormat::png, kDefaultJpegQuality,
                                           c.w, c.h, stride, px.data(), nullptr, {}, &message,
                                           threads))
                << what << ": " << message;
            const Bytes file = testing::read_file(path);
            std::string why;
            EXPECT_EQ(rows_by_zlib(file, c.w, c.h, &why), top_first_rgb) << what << ": " << why;
            Picture back;
            ASSERT_TRUE(decode_picture(file.data(), file.size(), "out", ReadLimits{}, &back,
                                       &message))
                << what << ": " << message;
            ASSERT_EQ(back.stride, stride) << what;
            EXPECT_EQ(Bytes(back.pixels.get(), back.pixels.get() + px.size()), px) << what;
        }
    }
}

}  // namespace
}  // namespace posterink
