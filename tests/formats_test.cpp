// The tool's readers: every PNG colour type and bit depth, JPEG with its
// orientations, every common bitmap kind, pixel for pixel; and the refusals,
// each one line, of what they cannot or must not read.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/picture.h"
#include "support/failing_heap.h"
#include "support/picture_fixture.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::BmpKind;
using testing::Bytes;
using testing::PngPicture;
using testing::StderrCapture;

struct Decoded {
    Picture picture;
    bool ok = false;
    // Empty on success, otherwise the reader's message with the line feed that it does not carry
    // itself.
    std::string messages;
};

// With the pixel limit out of the way, the refusals of size claims that a
// file cannot back are what is seen.
const ReadLimits kNoPixelLimit{INT64_MAX};

// The reader's message as a line, as the tool prints it; the reader itself
// prints nothing.
Decoded decode(const Bytes& file, const ReadLimits& limits = {}) {
    Decoded d;
    StderrCapture capture;
    std::string message;
    d.ok = decode_picture(file.data(), file.size(), "in", limits, &d.picture, &message);
    EXPECT_EQ(capture.finish(), "");
    // Success and an empty message must go together: a message after a success is as wrong as a
    // failure without one.
    EXPECT_EQ(d.ok, message.empty()) << message;
    if (!d.ok) d.messages = message + "\n";
    return d;
}

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    // The casts to int are needed because a stream prints a std::uint8_t as a character, which
    // would make failed comparisons unreadable.
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Pixel (x, y) with y counted from the top.
Rgb pixel(const Picture& p, std::int32_t x, std::int32_t y) {
    // The raster is stored bottom row first: in a picture of height 2, y = 0 is the second stored
    // row. The row number is widened before the multiplication so that large pictures do not
    // overflow 32 bits.
    const std::uint8_t* at = p.pixels.get() + std::size_t(p.height - 1 - y) * p.stride + 3 * x;
    // Stored as blue, green, red, so the three bytes are turned round here.
    return {at[2], at[1], at[0]};
}

// The ASSERT_ macros return from the function they stand in, so this helper has to be void.
void expect_layout(const Picture& p, std::int32_t width, std::int32_t height) {
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    // Rounds the row up to a multiple of four: a width of 7 gives 21 + 3 = 24, and a width of 5
    // gives 18 & ~3 = 16.
    ASSERT_EQ(p.stride, (3 * width + 3) & ~3);
    for (std::int32_t row = 0; row < height; ++row) {
        for (std::int32_t i = 3 * width; i < p.stride; ++i) {
            ASSERT_EQ(p.pixels.get()[std::size_t(row) * p.stride + i], 0) << "padding is zero";
        }
    }
}

std::uint32_t over_white(std::uint32_t c, std::uint32_t a) {
    // The 127 rounds to nearest. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha
    // 0 always gives 255, and alpha 255 gives c back.
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// A sample of bit depth d as 8 bits: exact for 1, 2 and 4 bits, rounded for 16.
std::uint32_t to_8(std::uint32_t v, int depth) {
    if (depth == 16) return (v * 255 + 32767) / 65535;
    // 1, 3 and 15 all divide 255, so no rounding is needed: the 4-bit sample 5 becomes 5 * 255 /
    // 15 = 85.
    return v * 255 / ((1u << depth) - 1);
}

// ---- PNG ----

TEST(PngReader, EveryColourTypeAndBitDepthPixelForPixel) {
    struct Kind {
        int color_type;
        int depth;
    };
    // The fifteen pairs of colour type and bit depth that the PNG standard allows; a palette, type
    // 3, stops at 8 bits.
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},  {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // Seven pixels do not fill whole bytes at 1, 2 or 4 bits (7, 14 and 28 bits), so each row ends
    // inside a byte and the next must start on a fresh one.
    const std::uint32_t width = 7;
    const std::uint32_t height = 5;
    for (const Kind& kind : kinds) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(kind.color_type) + ", depth " +
                         std::to_string(kind.depth) + (interlaced ? ", interlaced" : ""));
            PngPicture png;
            png.width = width;
            png.height = height;
            png.color_type = kind.color_type;
            png.bit_depth = kind.depth;
            png.interlaced = interlaced;
            const int channels = testing::png_channels(kind.color_type);
            // The largest sample value. For palette pictures it is also the last index, so the
            // table below gets top + 1 entries.
            const std::uint32_t top = (1u << kind.depth) - 1;
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(kind.color_type * 17 + kind.depth);
            for (std::uint32_t i = 0; i < width * height * channels; ++i) {
                // The sample is taken from bit 8 upwards, because the lowest bits of such a
                // generator repeat after a few steps.
                seed = seed * 1103515245u + 12345u;
                // The extremes first, then any value.
                png.samples.push_back(i < 2 ? (i == 0 ? 0 : top) : (seed >> 8) % (top + 1));
            }
            if (kind.color_type == 3) {
                // The casts let the products wrap within a byte: entry 7 has red 259 - 256 = 3.
                // That is harmless, since the expected colours are read back from this same table.
                for (std::uint32_t e = 0; e <= top; ++e) {
                    png.palette.insert(png.palette.end(),
                                        {std::uint8_t(e * 37), std::uint8_t(255 - e * 11), std::uint8_t(e * 5 + 3)});
                }
                png.alphas = {0, 128, 255};
                // The alpha list may not be longer than the palette: at 1 bit it is cut to {0,
                // 128}. At higher depths it stays shorter, and the entries without an alpha count
                // as opaque.
                png.alphas.resize(std::min<std::size_t>(png.alphas.size(), top + 1));
            }
            const Bytes file = testing::make_png(png);
            ASSERT_FALSE(file.empty());
            const Decoded d = decode(file);
            ASSERT_TRUE(d.ok) << d.messages;
            EXPECT_EQ(d.messages, "");
            expect_layout(d.picture, width, height);
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint32_t* s = &png.samples[(y * width + x) * channels];
                    // Alpha starts at 255, so the kinds without alpha pass through over_white
                    // unchanged.
                    std::uint32_t r = 0, g = 0, b = 0, a = 255;
                    switch (kind.color_type) {
                        case 0: r = g = b = to_8(s[0], kind.depth); break;
                        case 4: r = g = b = to_8(s[0], kind.depth); a = to_8(s[1], kind.depth); break;
                        case 3:
                            r = png.palette[3 * s[0]];
                            g = png.palette[3 * s[0] + 1];
                            b = png.palette[3 * s[0] + 2];
                            if (s[0] < png.alphas.size()) a = png.alphas[s[0]];
                            break;
                        default:
                            r = to_8(s[0], kind.depth);
                            g = to_8(s[1], kind.depth);
                            b = to_8(s[2], kind.depth);
                            if (channels == 4) a = to_8(s[3], kind.depth);
                    }
                    const Rgb want{std::uint8_t(over_white(r, a)), std::uint8_t(over_white(g, a)),
                                   std::uint8_t(over_white(b, a))};
                    ASSERT_EQ(pixel(d.picture, std::int32_t(x), std::int32_t(y)), want)
                        << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(PngReader, SixteenBitChannelsRoundToNearest) {
    // 0x807F is 128.498... of 255, 0x8080 is 128.5 and rounds up.
    PngPicture png;
    png.width = 4;
    png.color_type = 0;
    png.bit_depth = 16;
    // One step of 8 bits is 257 of 16. 0x0080 is 128 / 257 = 0.498 and gives 0, and 0x0081 is
    // 0.502 and gives 1, where taking the high byte alone would give 0. 0x807F is just under 128,
    // and 0x8080 is exactly 128 * 257.
    png.samples = {0x0080, 0x0081, 0x807F, 0x8080};
    const Decoded d = decode(testing::make_png(png));
    ASSERT_TRUE(d.ok) << d.messages;
    EXPECT_EQ(pixel(d.picture, 0, 0).g, 0);
    EXPECT_EQ(pixel(d.picture, 1, 0).g, 1);
    EXPECT_EQ(pixel(d.picture, 2, 0).g, 128);
    EXPECT_EQ(pixel(d.picture, 3, 0).g, 128);
}

// The IHDR of a valid file changed to these dimensions, its CRC made right.
Bytes with_png_dimensions(Bytes file, std::uint32_t width, std::uint32_t height) {
    // The signature takes 8 bytes and the chunk's length and type 4 each, so the width is at byte
    // 16 and the height at 20, high byte first: 20000 is written as 00 00 4E 20.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = std::uint8_t(width >> (24 - 8 * i));
        file[20 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk's type and its 13 data bytes, bytes 12 to 28, and is stored
    // right after them at 29. Were it left as it was, the file would be refused for its checksum
    // and the tests would never get to the size.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= file[i];
        // 0 - 1 is all ones in unsigned arithmetic, so the polynomial is applied exactly when the
        // lowest bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) file[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    return file;
}

Bytes small_png() {
    PngPicture png;
    png.width = 3;
    png.height = 2;
    // 3 x 2 pixels of three samples each.
    png.samples.assign(18, 200);
    return testing::make_png(png);
}

TEST(PngReader, GiantClaimsAreRefusedWithoutAnAllocation) {
    struct Case {
        std::uint32_t width, height;
        const char* message;
    };
    // 100000 x 100000 needs 30 GB of raster and fails the limit of 2 GiB. 20000 x 20000 needs 1.2
    // GB, which passes that limit, so it must be caught by comparing the claim with the file's
    // size.
    const Case cases[] = {
        {100000, 100000, "Error: in: PNG of 100000 x 100000 pixels is too large (over 2 GiB of pixel data)\n"},
        {20000, 20000, nullptr},  // within the limit, but far more than the file can hold
    };
    for (const Case& c : cases) {
        const Bytes file = with_png_dimensions(small_png(), c.width, c.height);
        testing::reset_heap_counters();
        // The default limit of 200000000 pixels would refuse 400000000 first and hide the check
        // that is meant here.
        const Decoded d = decode(file, kNoPixelLimit);
        EXPECT_FALSE(d.ok);
        // The refusal has to come from the header alone, before a buffer of the claimed size is
        // asked for.
        EXPECT_EQ(testing::heap_requests(), 0) << c.width;
        if (c.message != nullptr) {
            EXPECT_EQ(d.messages, c.message);
        } else {
            EXPECT_EQ(d.messages, "Error: in: PNG claims 20000 x 20000 pixels, more than its " +
                                      std::to_string(file.size()) + " bytes can hold\n");
        }
    }
}

TEST(PngReader, TruncatedAndCorruptFilesAreRefusedWithOneLine) {
    // Byte 30 lies in the header chunk's checksum. The end chunk is the last 12 bytes, so the byte
    // 16 from the end is the first of the checksum before it. The cut at 12 leaves the signature
    // and one length field, and the one at 40 ends inside the second chunk.
    const Bytes good = small_png();
    Bytes bad_crc = good;
    bad_crc[30] ^= 0xFF;
    Bytes bad_data = good;
    bad_data[good.size() - 16] ^= 0x55;
    // Cut inside the end chunk's checksum, too: the one checksum libspng has
    // nothing left to check against.
    for (const Bytes& file : {testing::prefix(good, 12), testing::prefix(good, 40),
                              testing::prefix(good, good.size() - 12), testing::prefix(good, good.size() - 6),
                              testing::prefix(good, good.size() - 3), testing::prefix(good, good.size() - 1),
                              bad_crc, bad_data}) {
        const Decoded d = decode(file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.messages.rfind("Error: in: ", 0), 0u) << d.messages;
        EXPECT_NE(d.messages.find("PNG"), std::string::npos) << d.messages;
        // The first line feed is also the last character, so the message is exactly one line.
        EXPECT_EQ(d.messages.find('\n'), d.messages.size() - 1) << d.messages;
        // A failed read must not hand over a half-filled raster.
        EXPECT_EQ(d.picture.pixels, nullptr);
    }
}

// ---- JPEG ----

// width x height RGB, rows top-down, a quarter each of four flat colours.
Bytes quadrants(int width, int height) {
    static const std::uint8_t kColours[4][3] = {{230, 30, 30}, {30, 230, 30}, {30, 30, 230}, {240, 240, 40}};
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The index is 2 for the lower half plus 1 for the right half: in a 16 x 16 picture
            // the pixel at x = 10, y = 3 gets colour 1.
            const std::uint8_t* c = kColours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    return rgb;
}

TEST(JpegReader, DecodesAsTurboJpegDoes) {
    struct Case {
        const char* what;
        int width, height, subsampling;
        bool progressive;
    };
    // Widths and heights such as 17 x 9 and 33 x 20 are no multiples of JPEG's blocks, so the last
    // blocks are partly outside the picture and have to be cropped.
    const Case cases[] = {{"4:4:4", 17, 9, TJSAMP_444, false}, {"4:2:0", 33, 20, TJSAMP_420, false},
                          {"progressive", 24, 16, TJSAMP_422, true}, {"greyscale", 9, 13, TJSAMP_GRAY, false},
                          {"one pixel", 1, 1, TJSAMP_420, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rgb(std::size_t(3) * c.width * c.height);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 7 + i / 5);
        const Bytes file = testing::make_jpeg(rgb, c.width, c.height, c.subsampling, c.progressive);
        ASSERT_FALSE(file.empty());

        Bytes want(rgb.size());
        tjhandle handle = tjInitDecompress();
        // A pitch of 0 means rows packed without padding, as the index into want below assumes.
        // The comparison is exact, so the reader has to decode with the accurate transform as
        // well; a faster one may round some samples differently.
        ASSERT_EQ(tjDecompress2(handle, file.data(), file.size(), want.data(), c.width, 0, c.height,
                                TJPF_RGB, TJFLAG_ACCURATEDCT),
                  0);
        tjDestroy(handle);

        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok) << d.messages;
        expect_layout(d.picture, c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* w = &want[3 * (std::size_t(y) * c.width + x)];
                ASSERT_EQ(pixel(d.picture, x, y), (Rgb{w[0], w[1], w[2]})) << x << "," << y;
            }
        }
    }
}

// Within JPEG's tolerance of one of the four quadrant colours.
int quadrant_of(const Rgb& c) {
    // The order matters: the fourth colour is strong in both red and green, and would be taken for
    // quadrant 0 if red alone were tested first.
    if (c.r > 150 && c.g > 150) return 3;
    if (c.r > 150) return 0;
    if (c.g > 150) return 1;
    return 2;
}

TEST(JpegReader, ExifOrientationTurnsThePictureUpright) {
    // Quadrants of the stored picture: 0 top left, 1 top right, 2 bottom left,
    // 3 bottom right. For each orientation, the stored quadrant shown at the
    // top left, top right, bottom left and bottom right.
    struct Case {
        int orientation;
        int shown[4];
    };
    // Orientation 6 reads {2, 0, 3, 1}: the stored bottom left is shown at the top left and the
    // stored top left at the top right, a quarter turn clockwise. Orientation 5 swaps only
    // quadrants 1 and 2, a mirroring along the diagonal.
    const Case cases[] = {{1, {0, 1, 2, 3}}, {2, {1, 0, 3, 2}}, {3, {3, 2, 1, 0}}, {4, {2, 3, 0, 1}},
                          {5, {0, 2, 1, 3}}, {6, {2, 0, 3, 1}}, {7, {3, 1, 2, 0}}, {8, {1, 3, 0, 2}}};
    // Unequal sides make a forgotten swap of width and height visible. The quadrants are 24 x 16,
    // whole 8 x 8 blocks, so no block mixes two colours.
    const int width = 48;
    const int height = 32;
    const Bytes plain = testing::make_jpeg(quadrants(width, height), width, height, TJSAMP_444, false);
    for (const Case& c : cases) {
        // The EXIF block may be written in either byte order, marked II or MM, and the orientation
        // has to be read rightly from both.
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (big_endian ? " MM" : " II"));
            const Decoded d = decode(testing::with_exif_orientation(plain, c.orientation, big_endian));
            ASSERT_TRUE(d.ok) << d.messages;
            // Orientations 5 to 8 turn the picture on its side, so 48 x 32 comes out as 32 x 48.
            const bool turned = c.orientation >= 5;
            const int w = turned ? height : width;
            const int h = turned ? width : height;
            expect_layout(d.picture, w, h);
            // The four probes lie two pixels in from the corners, well inside their quadrants.
            EXPECT_EQ(quadrant_of(pixel(d.picture, 2, 2)), c.shown[0]);
            EXPECT_EQ(quadrant_of(pixel(d.picture, w - 3, 2)), c.shown[1]);
            EXPECT_EQ(quadrant_of(pixel(d.picture, 2, h - 3)), c.shown[2]);
            EXPECT_EQ(quadrant_of(pixel(d.picture, w - 3, h - 3)), c.shown[3]);
        }
    }
}

TEST(JpegReader, RefusesCutCorruptAndGiantClaimsWithOneLine) {
    const Bytes good = testing::make_jpeg(quadrants(16, 16), 16, 16, TJSAMP_420, false);
    Bytes giant = good;
    // The SOF0 marker's height and width fields.
    for (std::size_t i = 2; i + 8 < giant.size(); ++i) {
        // After the marker FF C0 come two bytes of length and one of sample precision, so the
        // height starts at i + 5 and the width at i + 7, high byte first.
        if (giant[i] == 0xFF && giant[i + 1] == 0xC0) {
            // 24576 x 24576 pixels take 1.8 GB of raster. That is under 2 GiB, so the claim is not
            // refused for that limit but for what the file can hold.
            giant[i + 5] = 0x60;  // 24576 rows
            giant[i + 6] = 0x00;
            giant[i + 7] = 0x60;  // 24576 columns
            giant[i + 8] = 0x00;
            break;
        }
    }
    struct Case {
        const char* what;
        Bytes file;
        const char* contains;
    };
    const Case cases[] = {
        {"header only", testing::prefix(good, 20), "not a readable JPEG file"},
        {"cut short", testing::prefix(good, good.size() - 40), "JPEG data cannot be decoded"},
        {"giant claim", giant, "JPEG claims 24576 x 24576 pixels, more than its"},
    };
    for (const Case& c : cases) {
        testing::reset_heap_counters();
        const Decoded d = decode(c.file, kNoPixelLimit);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.messages.rfind("Error: in: ", 0), 0u) << c.what << ": " << d.messages;
        EXPECT_NE(d.messages.find(c.contains), std::string::npos) << c.what << ": " << d.messages;
        EXPECT_EQ(d.messages.find('\n'), d.messages.size() - 1) << c.what << ": " << d.messages;
        // The giant claim can be refused from the header alone, so nothing may be reserved for it.
        // The file cut short has a valid header, and its fault shows only in decoding, so it is
        // not held to this.
        if (std::string(c.what) == "giant claim") {
            EXPECT_EQ(testing::heap_requests(), 0);
        }
    }
}

// ---- BMP ----

Bytes bytes_of(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A 3 x 2 picture, given top row first.
struct BmpCase {
    const char* what;
    BmpKind kind;
    // Holds 3 entries for each row. Several cases have a single row, whose height is then 1 or -1.
    std::vector<Rgb> want;  // rows top-down
};

Bytes palette_of(std::initializer_list<Rgb> colours) {
    Bytes out;
    // Entries of the common bitmap table are four bytes: blue, green, red and an unused one.
    for (const Rgb& c : colours) out.insert(out.end(), {c.b, c.g, c.r, 0});
    return out;
}

// The pixels are given as the file stores them, each uncompressed row already padded to a multiple
// of 4 bytes. A negative height means that rows are stored top-down. Compression 0 is none, 1 and
// 2 are run-length data of 8 and 4 bits, 3 is bit fields and 4 is JPEG.
BmpKind kind(std::int32_t height, std::uint16_t bits, std::uint32_t compression, Bytes pixels) {
    BmpKind k;
    k.width = 3;
    k.height = height;
    k.bit_count = bits;
    k.compression = compression;
    k.pixels = std::move(pixels);
    return k;
}

std::vector<BmpCase> bmp_cases() {
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255},
        black{0, 0, 0}, grey{128, 128, 128};
    std::vector<BmpCase> cases;

    // 24-bit, rows top-down: the first stored row is the top.
    cases.push_back({"24-bit top-down",
                     kind(-2, 24, 0, bytes_of({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,
                                               255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0})),
                     {red, green, blue, white, black, grey}});

    // 32-bit without masks: the fourth byte is not alpha.
    cases.push_back({"32-bit plain",
                     kind(2, 32, 0, bytes_of({255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 0,
                                              0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0})),
                     {red, green, blue, white, black, grey}});

    // 32-bit with an alpha mask in a 124-byte header, over white.
    BmpKind alpha = kind(-1, 32, 3, bytes_of({0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 128}));
    alpha.height = -1;
    alpha.info_size = 124;
    // In the order red, green, blue, alpha. The stored bytes 0, 0, 255, 128 are the little-endian
    // value 0x80FF0000: red 255 with alpha 128.
    alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // All three pixels are red, with alpha 255, 0 and 128. Over white they give red, white, and
    // 127 in green and blue, as (255 * 127 + 127) / 255 = 127.
    cases.push_back({"32-bit with alpha", alpha, {red, white, {255, 127, 127}}});

    // 32-bit bit fields after a 40-byte header, red in the low byte.
    BmpKind fields = kind(-1, 32, 3, bytes_of({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}));
    // With the red mask in the low byte, 255, 0, 0, 0 is red; under the usual order it would be
    // blue, so a reader that ignored the masks would fail here.
    fields.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    cases.push_back({"32-bit bit fields", fields, {red, green, blue}});

    // 16-bit 5-5-5 (no masks) and 5-6-5 bit fields; 16 of 31 is 132 of 255.
    cases.push_back({"16-bit 5-5-5",
                     kind(-1, 16, 0, bytes_of({0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0})),
                     {red, green, {132, 132, 132}}});
    BmpKind six = kind(-1, 16, 3, bytes_of({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}));
    // The bytes are little-endian pairs: 00 F8 is 0xF800, full red, E0 07 is 0x07E0, full green,
    // and 1F 00 is full blue. Two bytes of padding follow the 6 of the row.
    six.masks = {0xF800, 0x07E0, 0x001F};
    cases.push_back({"16-bit 5-6-5", six, {red, green, blue}});

    // Colour tables: 8, 4 and 1 bits, the greyscale kind included.
    BmpKind eight = kind(-1, 8, 0, bytes_of({2, 0, 1, 0}));
    eight.palette = palette_of({grey, blue, red});
    // A count of 0 would stand for the full 256 entries of an 8-bit table; this one has three. The
    // indices 2, 0, 1 pick red, grey and blue from it.
    eight.colours_used = 3;
    cases.push_back({"8-bit colour table", eight, {red, grey, blue}});
    BmpKind four = kind(-1, 4, 0, bytes_of({0x12, 0x00, 0, 0}));
    // The high half of a byte is the left pixel: 0x12, 0x00 holds the indices 1, 2, 0, then
    // padding.
    four.palette = palette_of({black, green, white});
    cases.push_back({"4-bit colour table", four, {green, white, black}});
    BmpKind one = kind(-1, 1, 0, bytes_of({0xA0, 0, 0, 0}));
    // 0xA0 is 1010 0000 in binary, and the highest bit is the leftmost pixel, so the row reads 1,
    // 0, 1.
    one.palette = palette_of({black, white});
    cases.push_back({"1-bit colour table", one, {white, black, white}});

    // RLE8: a run of two, end of line, an absolute run of three (padded),
    // end of bitmap. RLE4: a run of alternating nibbles, and a delta that
    // skips a pixel, which stays white.
    BmpKind rle8 = kind(2, 8, 1, bytes_of({2, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}));
    // Rows come bottom first. The run {2, 1} puts two greens in the lower row and leaves its third
    // pixel white. The absolute run {0, 3, 0, 1, 2, 0} then gives red, green and blue in the upper
    // row, its last 0 being padding to an even length.
    rle8.palette = palette_of({red, green, blue});
    cases.push_back({"RLE8", rle8, {red, green, blue, green, green, white}});
    BmpKind rle4 = kind(2, 4, 2, bytes_of({3, 0x01, 0, 0, 0, 2, 1, 0, 1, 0x22, 0, 1}));
    // {3, 0x01} alternates the indices 0, 1, 0 in the lower row: red, green, red. In the upper row
    // the delta {0, 2, 1, 0} moves one pixel right, {1, 0x22} sets one blue, and the pixels on
    // both sides of it stay white.
    rle4.palette = palette_of({red, green, blue});
    cases.push_back({"RLE4", rle4, {white, blue, white, red, green, red}});

    // An OS/2 header of 12 bytes with 3-byte colours.
    BmpKind core = kind(1, 8, 0, bytes_of({1, 0, 1, 0}));
    core.info_size = 12;
    // Written out by hand because palette_of makes four-byte entries: here entry 0 is black and
    // entry 1, stored as 255, 0, 0, is blue.
    core.palette = bytes_of({0, 0, 0, 255, 0, 0});
    cases.push_back({"OS/2 header", core, {blue, black, blue}});
    return cases;
}

TEST(BmpReader, EveryCommonKindPixelForPixel) {
    for (const BmpCase& c : bmp_cases()) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(testing::make_bmp_kind(c.kind));
        ASSERT_TRUE(d.ok) << d.messages;
        EXPECT_EQ(d.messages, "");
        // The sign tells only the order of the rows; the decoded picture has the plain count, and
        // want lists the top row first in either case.
        const std::int32_t height = c.kind.height < 0 ? -c.kind.height : c.kind.height;
        expect_layout(d.picture, c.kind.width, height);
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < c.kind.width; ++x) {
                EXPECT_EQ(pixel(d.picture, x, y), c.want[std::size_t(y * c.kind.width + x)])
                    << "at " << x << "," << y;
            }
        }
    }
}

// A palette row wider than 2^29 pixels has more bits than 32 can count: its
// last pixel must still come from the row's last byte. The file sits in
// untouched zero pages, so only the decoded raster costs memory.
TEST(BmpReader, ARowOfMoreBitsThanThirtyTwoCanCountKeepsItsLastPixel) {
    // At 8 bits a pixel the row has 2^32 + 64 bits, which a 32-bit count would see as 64 bits, or
    // 8 bytes. The width is a multiple of four, so the row needs no padding, and its raster of 1.6
    // GB stays under 2 GiB.
    constexpr std::uint32_t kWidth = (1u << 29) + 8;
    constexpr std::uint32_t kPalette = 2 * 4;
    constexpr std::uint32_t kOffset = 14 + 40 + kPalette;
    const std::size_t size = kOffset + std::size_t{kWidth};
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* file = static_cast<std::uint8_t*>(mapped);
    // Writes the low bytes of v first, as bitmap headers store their numbers.
    const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(size), 4);
    // Byte 10 holds where the pixels start, 14 the header's size, 18 and 22 width and height, 26
    // the planes, 28 the bits per pixel and 46 the number of colours used.
    put(10, kOffset, 4);
    put(14, 40, 4);
    put(18, kWidth, 4);
    put(22, 1, 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(46, 2, 4);
    put(54 + 4, 0x00ff8040, 4);  // index 1: red 0xff, green 0x80, blue 0x40
    // Each of the other pixels has index 0, whose entry was left as zeros, so just the last one is
    // coloured. A reader that lost count of the row would show it black or colour another.
    file[size - 1] = 1;
    Picture picture;
    std::string message;
    const bool ok = decode_picture(file, size, "in", kNoPixelLimit, &picture, &message);
    // Not an ASSERT_, which would return before the mapping is released below.
    EXPECT_TRUE(ok) << message;
    if (ok) {
        EXPECT_EQ(pixel(picture, kWidth - 1, 0), (Rgb{0xff, 0x80, 0x40}));
        EXPECT_EQ(pixel(picture, kWidth - 2, 0), (Rgb{0, 0, 0}));
        EXPECT_EQ(pixel(picture, 0, 0), (Rgb{0, 0, 0}));
    }
    munmap(mapped, size);
}

TEST(BmpReader, RefusesBrokenAndUnsupportedKindsWithOneLine) {
    BmpKind no_table = kind(1, 8, 0, Bytes(4, 0));
    // Two rows of three 4-byte pixels need 24 bytes, and there are 20.
    BmpKind cut = kind(2, 32, 0, Bytes(20, 0));
    // One run of two pixels and an end of line, then nothing: the second row and the end-of-bitmap
    // mark are absent.
    BmpKind rle_cut = kind(2, 8, 1, bytes_of({2, 1, 0, 0}));
    rle_cut.palette = palette_of({{1, 2, 3}});
    BmpKind rle_top_down = rle_cut;
    // Run-length data is defined for bottom-up pictures only, so a negative height is not valid
    // with it.
    rle_top_down.height = -2;
    BmpKind two_bit = kind(1, 2, 0, Bytes(4, 0));
    BmpKind jpeg = kind(1, 24, 4, Bytes(4, 0));
    // The raster of 20000 x 20000 would be 1.2 GB, under 2 GiB, so the refusal has to come from
    // the 16 bytes of pixel data that are there.
    BmpKind giant = kind(1, 32, 0, Bytes(16, 0));
    giant.width = 20000;
    giant.height = 20000;
    BmpKind rle_giant = kind(20000, 8, 1, bytes_of({0, 1}));
    rle_giant.width = 20000;
    rle_giant.palette = palette_of({{1, 2, 3}});
    BmpKind over_limit = giant;
    over_limit.width = 1 << 20;
    // The size check has to work on the height without its sign: a negative product would pass for
    // a small picture. The message shows 1048576 without the minus.
    over_limit.height = -(1 << 20);
    struct Case {
        const char* what;
        BmpKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"no colour table", no_table, "BMP has no colour table for its 8-bit pixels"},
        {"cut short", cut, "BMP pixel data ends early (the file is cut short)"},
        {"RLE cut short", rle_cut, "BMP run-length data ends early"},
        {"RLE top-down", rle_top_down, "BMP dimensions 3 x -2 are not valid"},
        {"2 bits", two_bit, "BMP with 2 bits per pixel and compression 0 is not supported"},
        {"JPEG inside", jpeg, "BMP files holding JPEG data are not supported"},
        {"giant claim", giant, "BMP pixel data ends early (the file is cut short)"},
        {"RLE giant claim", rle_giant, "BMP run-length data of 2 bytes cannot hold 20000 x 20000 pixels"},
        {"over the limit", over_limit,
         "BMP of 1048576 x 1048576 pixels is too large (over 2 GiB of pixel data)"},
    };
    for (const Case& c : cases) {
        testing::reset_heap_counters();
        const Decoded d = decode(testing::make_bmp_kind(c.kind), kNoPixelLimit);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.messages, "Error: in: " + c.message + "\n") << c.what;
        // Only run-length data must be decoded to be found short.
        if (std::string(c.what) != "RLE cut short") {
            EXPECT_EQ(testing::heap_requests(), 0) << c.what << ": nothing reserved";
        }
    }
}

// ---- other content ----

TEST(PictureReader, NamesWhatItDoesNotReadAndHowItBegins) {
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const std::string not_supported =
        " pictures are not supported (BMP, PNG, JPEG, WebP, TIFF, HEIC and AVIF are)\n";
    // The message quotes at most eight bytes and adds "..." when more follow. They are quoted as
    // text if all are printable, as for "xxxxxxxx"; the line feed in "hello" turns that one into
    // hex.
    const Case cases[] = {
        {"GIF", text("GIF89a\x01\0\x01\0\0\0\0;"), "Error: in: GIF" + not_supported},
        {"QOI", text("qoif\0\0\0\x01\0\0\0\x01\x03\0"), "Error: in: QOI" + not_supported},
        {"JPEG XL", text(std::string("\xFF\x0A\xFA\x7F", 4)), "Error: in: JPEG XL" + not_supported},
        {"empty", {}, "Error: in: the file is empty\n"},
        {"one byte", Bytes(1, 0x89), "Error: in: not a picture of a kind this tool reads (it begins with 89)\n"},
        {"short garbage", Bytes(30, 0),
         "Error: in: not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)\n"},
        {"text", text("hello\n"), "Error: in: not a picture of a kind this tool reads (it begins with 68 65 6c 6c 6f 0a)\n"},
        {"garbage", Bytes(80, 'x'),
         "Error: in: not a picture of a kind this tool reads (it begins with \"xxxxxxxx\" ...)\n"},
        {"bitmap header cut short", text("BM\x36\0\0\0"), "Error: in: the file ends inside its BMP header\n"},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.file);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.messages, c.message) << c.what;
    }
}

TEST(PictureReader, PlainBitmapFilesGoThroughTheLibrarysReader) {
    testing::TempDir dir;
    const Bytes file = testing::make_bmp(5, 3, 9);
    testing::write_file(dir.file("in.bmp"), file);
    Picture p;
    std::string message;
    ASSERT_TRUE(read_picture_file(dir.file("in.bmp").c_str(), {}, &p, &message)) << message;
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(Bytes(p.pixels.get(), p.pixels.get() + 3 * p.stride), Bytes(file.begin() + 54, file.end()));

    // Its refusals name the file and say what the library's words mean.
    testing::write_file(dir.file("cut.bmp"), testing::prefix(file, file.size() - 1));
    StderrCapture capture;
    EXPECT_FALSE(read_picture_file(dir.file("cut.bmp").c_str(), {}, &p, &message));
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(message, "Error: " + dir.file("cut.bmp") + ": the file ends before its pixel data does");

    // Pixels said to start inside the headers read the same from a stream,
    // which must still take in the headers whole.
    Bytes inside = testing::make_bmp(2, 2, 3);
    inside[10] = 20;
    testing::write_file(dir.file("inside.bmp"), inside);
    Picture by_name;
    ASSERT_TRUE(read_picture_file(dir.file("inside.bmp").c_str(), {}, &by_name, &message)) << message;
    std::FILE* stream = std::fopen(dir.file("inside.bmp").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    Picture streamed;
    const bool read = read_picture_stream(stream, "standard input", {}, &streamed, &message);
    std::fclose(stream);
    ASSERT_TRUE(read) << message;
    for (int y = 0; y < 2; ++y) {
        const std::uint8_t* a = streamed.pixels.get() + y * streamed.stride;
        const std::uint8_t* b = by_name.pixels.get() + y * by_name.stride;
        EXPECT_EQ(Bytes(a, a + 6), Bytes(b, b + 6)) << "row " << y;
    }
}

// Rows read in slices on several threads land where one read puts them:
// padded rows, a pixel block after a longer header, blocks of one slice and
// of several, and the same picture stored top-down, which another reader
// takes. A file cut short is refused before any memory is reserved.
TEST(PictureReader, PlainBitmapsReadOnThreadsGiveTheSerialReadersRaster) {
    testing::TempDir dir;
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        std::uint32_t info_size;
    };
    // 1001 pixels give rows of 3003 bytes padded to 3004, about 4.5 MB in all. 777 pixels give
    // 2332 bytes a row and 9328000 in all, over the 8388608 of 8 MiB.
    const Case cases[] = {
        {"one slice", 5, 3, 40},
        {"padded rows, several slices", 1001, 1500, 40},
        {"after a 124-byte header, over 8 MiB", 777, 4000, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pixels = testing::pattern_pixels(c.width, c.height, 7);
        testing::BmpFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.info_size = c.info_size;
        const Bytes file = testing::make_bmp(fields, pixels);
        testing::write_file(dir.file("in.bmp"), file);
        // Rows top-down: the last row of the block first.
        const std::size_t stride = static_cast<std::size_t>(testing::stride_of(c.width));
        Bytes top_down_pixels;
        // Copies the rows last to first, padding included, so that together with the negative
        // height below the file describes the same picture.
        for (std::int32_t y = c.height - 1; y >= 0; --y) {
            const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y * stride);
            top_down_pixels.insert(top_down_pixels.end(), row, row + static_cast<std::ptrdiff_t>(stride));
        }
        fields.height = -c.height;
        testing::write_file(dir.file("top-down.bmp"), testing::make_bmp(fields, top_down_pixels));
        testing::write_file(dir.file("cut.bmp"), testing::prefix(file, file.size() - 1));
        // 15 threads are more than the smallest picture has rows, so some may have nothing to do.
        for (const std::int32_t threads : {1, 2, 3, 15}) {
            SCOPED_TRACE(threads);
            ReadLimits limits;
            limits.decode_threads = threads;
            for (const char* name : {"in.bmp", "top-down.bmp"}) {
                Picture p;
                std::string message;
                ASSERT_TRUE(read_picture_file(dir.file(name).c_str(), limits, &p, &message))
                    << name << ": " << message;
                EXPECT_EQ(p.width, c.width);
                EXPECT_EQ(p.height, c.height);
                EXPECT_EQ(static_cast<std::size_t>(p.stride), stride);
                // Compared inside EXPECT_TRUE so that a mismatch does not print millions of bytes.
                EXPECT_TRUE(Bytes(p.pixels.get(), p.pixels.get() + pixels.size()) == pixels) << name;
            }
            Picture p;
            std::string message;
            testing::reset_heap_counters();
            EXPECT_FALSE(read_picture_file(dir.file("cut.bmp").c_str(), limits, &p, &message));
            // The file's size already shows that a byte is absent, so the refusal must come before
            // a raster is asked for, whatever the number of threads.
            EXPECT_EQ(testing::heap_requests(), 0);
            EXPECT_EQ(message,
                      "Error: " + dir.file("cut.bmp") + ": the file ends before its pixel data does");
        }
    }
}

TEST(OutputFormat, ByExtensionAndByName) {
    struct Case {
        const char* name;
        bool known;
        PictureFormat format;
    };
    // Only a dot inside the last part of the path begins an extension, so "dir.png/noext" and
    // ".hidden" have none and fall back to BMP. "a." has an empty one, which is not known, and in
    // "a.jpg.tmp" only the last one counts.
    const Case cases[] = {
        {"a.bmp", true, PictureFormat::bmp},   {"a.BMP", true, PictureFormat::bmp},
        {"a.png", true, PictureFormat::png},   {"dir.x/a.PnG", true, PictureFormat::png},
        {"a.jpg", true, PictureFormat::jpeg},  {"a.JPEG", true, PictureFormat::jpeg},
        {"noext", true, PictureFormat::bmp},   {"dir.png/noext", true, PictureFormat::bmp},
        {".hidden", true, PictureFormat::bmp}, {"a.gif", false, PictureFormat::bmp},
        {"a.", false, PictureFormat::bmp},     {"a.jpg.tmp", false, PictureFormat::bmp},
    };
    for (const Case& c : cases) {
        PictureFormat f = PictureFormat::bmp;
        EXPECT_EQ(format_from_name(c.name, &f), c.known) << c.name;
        // For an unknown extension the format column is just a filler, so it is not compared.
        if (c.known) {
            EXPECT_EQ(f, c.format) << c.name;
        }
    }
}

}  // namespace
}  // namespace posterink

namespace posterink {
namespace {

TEST(PictureReader, EachFailedRequestIsOneLineAndLeaksNothing) {
    testing::PngPicture interlaced;
    interlaced.width = 6;
    interlaced.height = 4;
    interlaced.color_type = 6;
    interlaced.interlaced = true;
    interlaced.samples.assign(6 * 4 * 4, 77);
    BmpKind rle = kind(2, 8, 1, bytes_of({3, 1, 0, 0, 3, 0, 0, 1}));
    rle.palette = palette_of({{1, 2, 3}, {4, 5, 6}});
    const Bytes jpeg = testing::make_jpeg(quadrants(16, 8), 16, 8, TJSAMP_420, false);
    // Files that take different paths through the readers: plain and interlaced PNG, a JPEG as
    // stored and one that has to be turned, and a run-length and a top-down bitmap.
    const std::vector<Bytes> files = {
        small_png(), testing::make_png(interlaced), jpeg, testing::with_exif_orientation(jpeg, 8),
        testing::make_bmp_kind(rle), testing::make_bmp_kind(kind(-1, 32, 0, Bytes(12, 9)))};
    for (std::size_t f = 0; f < files.size(); ++f) {
        // Fails the first request, then the second, and so on. The first decode that succeeds made
        // fewer than nth requests, so each of them has failed once by then.
        for (int nth = 1;; ++nth) {
            Decoded d;
            {
                testing::HeapFailure failure(nth);
                d = decode(files[f]);
                // The picture's own buffers are released first; on the pass that succeeds they
                // would otherwise be counted as leaks.
                d.picture.pixels.reset();
                d.picture.alpha.reset();
                EXPECT_EQ(testing::live_heap_blocks(), 0) << "file " << f << ", request " << nth;
            }
            if (d.ok) break;  // every request has been failed once
            EXPECT_EQ(d.messages.rfind("Error: in: no memory", 0), 0u) << f << ": " << d.messages;
            EXPECT_EQ(d.messages.find('\n'), d.messages.size() - 1) << d.messages;
            // Keeps the loop from running on without end. A reader that came to need ten or more
            // requests for one of these files would have to raise this bound.
            ASSERT_LT(nth, 10) << "file " << f;
        }
    }
}

}  // namespace
}  // namespace posterink

// ---- the pixel limit and header-first reading ----

namespace posterink {
namespace {

// Pictures of 100 x 80 pixels in every format, as a file of each.
struct LimitCase {
    // The name by which the refusal calls the format, so all three bitmaps share "BMP".
    const char* kind;
    Bytes file;
};

std::vector<LimitCase> hundred_by_eighty() {
    PngPicture png;
    png.width = 100;
    png.height = 80;
    png.samples.assign(100 * 80 * 3, 90);
    // One byte a pixel, and 100 is a multiple of four, so the rows need no padding.
    BmpKind palette = kind(80, 8, 0, Bytes(100 * 80, 1));
    palette.width = 100;
    palette.palette = palette_of({{1, 2, 3}, {4, 5, 6}});
    // One run of 100 pixels and the end mark. The other 79 rows are never set, which the reader
    // accepts, so these four bytes make a valid 100 x 80 picture.
    BmpKind rle = kind(80, 8, 1, bytes_of({100, 1, 0, 1}));
    rle.width = 100;
    rle.palette = palette.palette;
    return {
        {"PNG", testing::make_png(png)},
        {"JPEG", testing::make_jpeg(quadrants(100, 80), 100, 80, TJSAMP_420, false)},
        {"BMP", testing::make_bmp_kind(palette)},
        {"BMP", testing::make_bmp_kind(rle)},
        {"BMP", testing::make_bmp(100, 80)},  // the library's plain kind
    };
}

TEST(PixelLimit, EveryFormatIsRefusedFromItsHeaderAndReadWithTheLimitRaised) {
    testing::TempDir dir;
    for (const LimitCase& c : hundred_by_eighty()) {
        SCOPED_TRACE(c.kind);
        testing::write_file(dir.file("in"), c.file);
        const std::string over = std::string(c.kind) +
                                 " of 100 x 80 pixels is over the limit of 7999 pixels "
                                 "(--max-pixels raises it)";
        // In memory, and from a file through the reader the tool uses.
        testing::reset_heap_counters();
        // 100 * 80 = 8000, so 7999 is one too few and 8000 just enough: the limit itself is still
        // allowed.
        Decoded d = decode(c.file, ReadLimits{7999});
        EXPECT_EQ(d.messages, "Error: in: " + over + "\n");
        EXPECT_EQ(testing::heap_requests(), 0) << "nothing reserved, nothing decoded";
        EXPECT_TRUE(decode(c.file, ReadLimits{8000}).ok);

        Picture p;
        std::string message;
        testing::reset_heap_counters();
        EXPECT_FALSE(read_picture_file(dir.file("in").c_str(), ReadLimits{7999}, &p, &message));
        EXPECT_EQ(message, "Error: " + dir.file("in") + ": " + over);
        // Reading from a file needs some memory to hold the start of it, so the bound here is 64
        // KiB for a single request and not zero requests as above.
        EXPECT_LE(testing::largest_heap_request(), std::size_t{64} << 10) << "the header alone";
        EXPECT_TRUE(read_picture_file(dir.file("in").c_str(), ReadLimits{8000}, &p, &message))
            << message;
        EXPECT_EQ(p.width, 100);
        EXPECT_EQ(p.height, 80);
    }
}

// A file of `size` bytes that begins with head, the rest a hole that takes
// no room on the disk.
void write_sparse(const std::string& path, const Bytes& head, off_t size) {
    testing::write_file(path, head);
    // Lengthening a file with truncate fills the new part with zeros, which the readers see as
    // ordinary data.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// A bitmap header claiming a 24-bit picture of width x height.
Bytes bitmap_header(std::int32_t width, std::int32_t height) {
    testing::BmpFields fields;
    fields.width = width;
    fields.height = height;
    // No pixel bytes are passed, so the file ends after its headers and only the claim is there to
    // be judged.
    return testing::make_bmp(fields, {});
}

// A JPEG's start with a frame header of width x height and no data.
Bytes jpeg_frame_header(int width, int height) {
    Bytes good = testing::make_jpeg(quadrants(16, 16), 16, 16, TJSAMP_420, false);
    for (std::size_t i = 2; i + 8 < good.size(); ++i) {
        if (good[i] == 0xFF && good[i + 1] == 0xC0) {
            // Both fields are stored high byte first: 20000 is 0x4E20. Only these four bytes
            // change, and what follows the frame header is still the data of the 16 x 16 picture.
            good[i + 5] = std::uint8_t(height >> 8);
            good[i + 6] = std::uint8_t(height);
            good[i + 7] = std::uint8_t(width >> 8);
            good[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return good;
}

TEST(HeaderFirst, HugeSparseAndEndlessInputsAreRefusedAfterTheirHeader) {
    testing::TempDir dir;
    // 3221225472 bytes, the number that the messages quote. The cast comes before the shift
    // because 3 << 30 does not fit an int.
    constexpr off_t kThreeGigabytes = off_t{3} << 30;
    const Bytes png = small_png();
    struct Case {
        const char* what;
        Bytes head;
        std::string contains;
    };
    // 26000 x 26000 is 676 million pixels but just under 2 GiB of raster, so it meets the pixel
    // limit and not the size limit. After "BM" the hole reads as zeros, which makes the header's
    // own size field 0.
    const Case cases[] = {
        {"PNG signature, then nothing", testing::prefix(png, 8), "not a readable PNG file"},
        {"a small PNG, then 3 GB", png,
         "3221225472 bytes are more than a 3 x 2 picture can use"},
        {"PNG claiming 26000 x 26000", with_png_dimensions(png, 26000, 26000),
         "PNG of 26000 x 26000 pixels is over the limit of 200000000 pixels"},
        {"plain bitmap claiming 20000 x 20000", bitmap_header(20000, 20000),
         "BMP of 20000 x 20000 pixels is over the limit of 200000000 pixels"},
        {"\"BM\", then nothing", bytes_of({'B', 'M'}), "BMP header of 0 bytes"},
        {"JPEG claiming 20000 x 20000", jpeg_frame_header(20000, 20000),
         "JPEG of 20000 x 20000 pixels is over the limit of 200000000 pixels"},
        {"a small JPEG, then 3 GB", jpeg_frame_header(16, 16),
         "3221225472 bytes are more than a 16 x 16 picture can use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_sparse(dir.file("huge"), c.head, kThreeGigabytes);
        Picture p;
        std::string message;
        testing::reset_heap_counters();
        EXPECT_FALSE(read_picture_file(dir.file("huge").c_str(), {}, &p, &message));
        EXPECT_NE(message.find(c.contains), std::string::npos) << message;
        // Reading the 3 GB, or reserving the claimed raster, would take a far larger request than
        // 64 KiB.
        EXPECT_LE(testing::largest_heap_request(), std::size_t{64} << 10);
    }

    // A device that never ends.
    Picture p;
    std::string message;
    testing::reset_heap_counters();
    // The device has no size to check and no end to reach, so the reader has to decide from the
    // first bytes alone.
    EXPECT_FALSE(read_picture_file("/dev/zero", {}, &p, &message));
    EXPECT_EQ(message,
              "Error: /dev/zero: not a picture of a kind this tool reads (it begins with 00 00 00 00 00 00 00 00 ...)");
    EXPECT_LE(testing::largest_heap_request(), std::size_t{64} << 10);
}

// A header that lies beyond the first bytes read (a JPEG with large metadata
// segments before its frame) is read on until it is whole.
TEST(HeaderFirst, AJpegWhoseFrameComesAfterLargeMetadataIsRead) {
    const Bytes plain = testing::make_jpeg(quadrants(16, 8), 16, 8, TJSAMP_420, false);
    // The first two bytes are the start marker, which must stay in front; the comments go between
    // it and the rest of the file.
    Bytes file(plain.begin(), plain.begin() + 2);
    for (int segment = 0; segment < 6; ++segment) {
        // A comment of the largest size a segment may have.
        file.insert(file.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        // The length field 0xFFFF counts its own two bytes, so 65533 bytes of text follow. Six
        // segments of 65537 bytes push the frame header 393222 bytes back.
        file.insert(file.end(), 0xFFFF - 2, static_cast<std::uint8_t>('c'));
    }
    file.insert(file.end(), plain.begin() + 2, plain.end());
    testing::TempDir dir;
    testing::write_file(dir.file("in.jpg"), file);
    Picture p;
    std::string message;
    ASSERT_TRUE(read_picture_file(dir.file("in.jpg").c_str(), {}, &p, &message)) << message;
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
}

// A picture the conversion could not hold in the memory it may have is
// refused from its header, before its pixels are read.
TEST(HeaderFirst, APictureNeedingMoreMemoryThanAllowedIsRefusedFromItsHeader) {
    testing::TempDir dir;
    ReadLimits limits;
    // 1 GiB, the 1024 MiB of the message. The picture's 160 million pixels stay below the default
    // pixel limit, so that memory is the only ground for refusal.
    limits.max_memory = std::uint64_t{1} << 30;
    // The two pictures and three planes; the PNG's file bytes besides.
    struct Case {
        Bytes head;
        off_t size;
        const char* mib;
    };
    // Two pictures of 480000000 bytes and three planes of 160000000 make 1440000000 bytes, or 1373
    // MiB, and the PNG's own 1 MiB makes it 1374. Both files are large enough for their claims:
    // the bitmap has its exact size, and zlib can pack that many pixels into 1 MiB.
    const Case cases[] = {{with_png_dimensions(small_png(), 20000, 8000), off_t{1} << 20, "1374"},
                          {bitmap_header(20000, 8000), off_t{54} + off_t{20000} * 3 * 8000, "1373"}};
    for (const Case& c : cases) {
        const std::string needs = std::string("a 20000 x 8000 picture needs about ") + c.mib +
                                  " MiB, more than the 1024 MiB this process may use";
        write_sparse(dir.file("big"), c.head, c.size);
        Picture p;
        std::string message;
        testing::reset_heap_counters();
        EXPECT_FALSE(read_picture_file(dir.file("big").c_str(), limits, &p, &message));
        EXPECT_EQ(message, "Error: " + dir.file("big") + ": " + needs);
        EXPECT_LE(testing::largest_heap_request(), std::size_t{64} << 10);
    }
}

TEST(HeaderFirst, AStreamIsReadNoFurtherThanItsPictureCanUse) {
    // A small picture, then bytes for as long as anyone reads them.
    Bytes rgb;
    for (int i = 0; i < 32 * 16 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 7));
    struct Case {
        const char* what;
        Bytes head;
        const char* picture;
    };
    const Case cases[] = {
        {"PNG", small_png(), "3 x 2"},
        {"HEIC", testing::make_heif(rgb, 32, 16, false), "32 x 16"},
        {"AVIF", testing::make_heif(rgb, 32, 16, true), "32 x 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::thread writer([fd = fds[1], head = c.head] {
            Bytes more(1 << 16, 0);
            bool open = send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open) open = send(fd, more.data(), more.size(), MSG_NOSIGNAL) > 0;
            close(fd);
        });
        std::FILE* stream = fdopen(fds[0], "rb");
        ASSERT_NE(stream, nullptr);
        Picture p;
        std::string message;
        testing::reset_heap_counters();
        EXPECT_FALSE(read_picture_stream(stream, "standard input", {}, &p, &message));
        std::fclose(stream);
        writer.join();
        EXPECT_EQ(message.rfind("Error: standard input: the data goes on past ", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("more than a ") + c.picture + " picture can use"), std::string::npos)
            << message;
        EXPECT_LE(testing::largest_heap_request(), std::size_t{17} << 20);
    }
}

}  // namespace
}  // namespace posterink
