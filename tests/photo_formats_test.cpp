// The formats of phones, cameras, scanners and the web: WebP, TIFF, HEIC,
// AVIF and CMYK JPEG decode to the pixels ImageMagick gives for the same
// file, pictures with an embedded colour profile to the sRGB pixels
// LittleCMS gives, and cut or corrupt files are refused with one line.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "support/heif_grid.h"
#include "support/picture_fixture.h"
#include "support/run_process.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::StderrCapture;
using testing::TempDir;
using testing::TiffPicture;

// What one in-memory decode gave. On success messages is empty; on a refusal it holds the
// decoder's message with a newline added by decode(), so tests can check both the wording and that
// it is a single line.
struct Decoded {
    Picture picture;
    bool ok = false;
    std::string messages;
};

// Nothing may reach stderr: the message is the caller's to print.
Decoded decode(const Bytes& file) {
    Decoded d;
    // Capturing starts before the decoder runs and ends right after it, so a line that a codec
    // library prints by itself fails the test too.
    StderrCapture capture;
    std::string message;
    d.ok = decode_picture(file.data(), file.size(), "in", ReadLimits{}, &d.picture, &message);
    EXPECT_EQ(capture.finish(), "");
    // Holds in both directions: a success that leaves a message fails here, and so does a refusal
    // without one.
    EXPECT_EQ(d.ok, message.empty()) << message;
    // The newline is added here, so a message that carried a line break of its own would show up
    // as a second one.
    if (!d.ok) d.messages = message + "\n";
    return d;
}

// The picture's pixels as RGB rows top-down, as ImageMagick's "rgb:" gives them.
Bytes rgb_rows(const Picture& p) {
    Bytes out;
    // Rows lie bottom-up in memory: row 0 is the bottom of the picture, so the walk starts at
    // height - 1 to put the top row out first.
    for (std::int32_t y = p.height - 1; y >= 0; --y) {
        // Rows are stride bytes apart, which may be more than 3 * width; stepping by the stride
        // keeps row padding out of the result.
        const std::uint8_t* row = p.pixels.get() + std::size_t(y) * p.stride;
        for (std::int32_t x = 0; x < p.width; ++x) {
            // Pixels are stored blue, green, red; reading offsets 2, 1, 0 turns them into RGB.
            out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return out;
}

// ImageMagick's decoding of the file, laid over white, as 8-bit sRGB.
Bytes imagemagick_rgb(const Bytes& file, const char* extension) {
    TempDir dir;
    // The file gets the extension of its format, which ImageMagick can use to choose its decoder.
    const std::string in = dir.file(std::string("in.") + extension);
    const std::string out = dir.file("out.rgb");
    testing::write_file(in, file);
    // "[0]" takes the first image of a file that holds several. The background has to be set
    // before the alpha is removed, since that is the colour the blend uses. With 8-bit samples and
    // the headerless rgb: output, the result is exactly 3 * width * height bytes, the same layout
    // as rgb_rows().
    const testing::ProcessResult r =
        testing::run_process({POSTERINK_IMAGEMAGICK, in + "[0]", "-colorspace", "sRGB", "-background",
                              "white", "-alpha", "remove", "-alpha", "off", "-depth", "8", "rgb:" + out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return testing::read_file(out);
}

// The largest difference of one sample between two pictures of one size.
int largest_difference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    // The loop stops at the shorter picture, so a size mismatch is reported above without reading
    // past an end. The bytes are widened to int before the subtraction, so 3 - 5 is -2 and counts
    // as 2.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// A photograph's worth of detail in a few pixels: gradients, edges, noise.
Bytes test_pixels(int width, int height, int channels) {
    Bytes out;
    // A fixed seed gives the same pixels on each run, so files built from the same size and
    // channel count can be compared with each other.
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Red rises from left to right, 0 to 255: at width 37, x = 36 gives 36 * 255 / 36 =
            // 255. The max() keeps a picture one pixel wide from dividing by zero.
            out.push_back(std::uint8_t(x * 255 / std::max(1, width - 1)));
            out.push_back(std::uint8_t(y * 255 / std::max(1, height - 1)));
            // Blue is a checkerboard of 4 x 4 squares, flat 40 in one kind and noise in the other.
            // The noise comes from bits 16 to 23, because the low bits of such a generator repeat
            // after short periods.
            out.push_back(std::uint8_t((x / 4 + y / 4) % 2 == 0 ? 40 : (seed >> 16) & 0xFF));
            // The left half is opaque and the right half has varying alpha, so a single picture
            // tests both plain copying and blending over white.
            if (channels == 4) out.push_back(std::uint8_t(x < width / 2 ? 255 : (x * 40 + y * 3) & 0xFF));
        }
    }
    return out;
}

// One encoded file for expect_as_imagemagick_decodes(): what labels a failure, extension names the
// temporary file ImageMagick reads.
struct Sample {
    const char* what;
    Bytes file;
    const char* extension;
    // 0 but where ImageMagick rounds in steps of its own: alpha over white,
    // 16-bit samples and CMYK through 16-bit intermediates (at most 1 apart),
    // and HEIF's YCbCr, which it converts to RGB itself.
    int tolerance;
};

// A failed ASSERT returns from this helper alone, so a caller's loop goes on to its other samples;
// the trace says which sample failed.
void expect_as_imagemagick_decodes(const Sample& s) {
    SCOPED_TRACE(s.what);
    ASSERT_FALSE(s.file.empty());
    const Decoded d = decode(s.file);
    ASSERT_TRUE(d.ok) << d.messages;
    EXPECT_EQ(d.messages, "");
    const Bytes theirs = imagemagick_rgb(s.file, s.extension);
    // The sizes are compared inside largest_difference(), so a wrong width or height is caught
    // here as well.
    EXPECT_LE(largest_difference(rgb_rows(d.picture), theirs), s.tolerance);
}

// Odd sides on purpose: 37 * 3 = 111 bytes a row is no multiple of four, and the half-size chroma
// planes of lossy WebP have to round up.
TEST(WebpReader, LossyLosslessAndAlphaAsImageMagickDecodes) {
    const Bytes rgb = test_pixels(37, 23, 3);
    const Bytes rgba = test_pixels(37, 23, 4);
    // The two flags passed to make_webp are alpha and lossless, in that order. The opaque lossless
    // file must stay at index 1, where the exact comparison below picks it up.
    const Sample samples[] = {
        {"lossy", testing::make_webp(rgb, 37, 23, false, false), "webp", 0},
        {"lossless", testing::make_webp(rgb, 37, 23, false, true), "webp", 0},
        {"lossless with alpha", testing::make_webp(rgba, 37, 23, true, true), "webp", 1},
        {"lossy with alpha", testing::make_webp(rgba, 37, 23, true, false), "webp", 1},
    };
    for (const Sample& s : samples) expect_as_imagemagick_decodes(s);
    // Lossless is exact: the very pixels that went in.
    const Decoded d = decode(samples[1].file);
    EXPECT_EQ(rgb_rows(d.picture), rgb);
}

// Builds a TIFF description with repeatable samples. The photometric values are TIFF's own: 0
// white is zero, 1 black is zero, 2 RGB, 3 palette, 6 YCbCr; alpha is 0 for none, 1 for associated
// and 2 for unassociated.
TiffPicture tiff_of(int photometric, int depth, int alpha = 0) {
    TiffPicture t;
    // With 19 samples across, one-channel rows of less than 8 bits end inside a byte: 19 * 3 = 57
    // bits take 8 bytes, the last 7 bits unused. A reader that let rows run together would shift
    // the rows after the first.
    t.width = 19;
    t.height = 11;
    t.photometric = photometric;
    t.bit_depth = depth;
    t.alpha = alpha;
    // One sample per pixel except for RGB, plus one for alpha: RGBA gives 4, grey with alpha 2.
    // YCbCr also gets just 1 here, so its caller has to replace the samples.
    const int samples = (photometric == 2 ? 3 : 1) + (alpha != 0 ? 1 : 0);
    // The largest value the depth holds: 1 for 1 bit, 15 for 4 bits, 65535 for 16 bits.
    const std::uint32_t top = (1u << depth) - 1;
    std::uint32_t seed = 3;
    for (std::uint32_t i = 0; i < t.width * t.height * samples; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The first two samples are forced to 0 and the maximum, so both ends of the range occur
        // whatever the generator yields; the rest are spread over 0 to top.
        t.samples.push_back(i < 2 ? (i == 0 ? 0 : top) : (seed >> 8) % (top + 1));
    }
    if (photometric == 3) {
        // TIFF keeps a colour map as all reds, then all greens, then all blues, each top + 1
        // entries long, hence the channel in the outer loop.
        for (int c = 0; c < 3; ++c) {
            for (std::uint32_t e = 0; e <= top; ++e) {
                // Each entry is a byte times 257, which stretches 0..255 to exactly 0..65535. For
                // green, entry 1: 1 * 87 + 11 = 98, stored as 25186. Dividing by 257 gives the
                // byte back without loss, which the 8-bit map cases rely on.
                t.palette.push_back(std::uint16_t(((e * (37 + 50 * c) + 11 * c) & 0xFF) * 257));
            }
        }
    }
    return t;
}

TEST(TiffReader, EveryKindAsImageMagickDecodes) {
    std::vector<Sample> samples;
    // The file is encoded as soon as add is called, so changing the description afterwards does
    // not affect a sample already listed.
    const auto add = [&](const char* what, const TiffPicture& t, int tolerance = 0) {
        samples.push_back({what, testing::make_tiff(t), "tif", tolerance});
    };
    add("RGB 8-bit", tiff_of(2, 8));
    add("RGB 16-bit", tiff_of(2, 16), 1);
    add("grey 8-bit", tiff_of(1, 8));
    add("grey 16-bit", tiff_of(1, 16), 1);
    add("grey 1-bit", tiff_of(1, 1));
    add("grey 4-bit", tiff_of(1, 4));
    add("white is zero, 8-bit", tiff_of(0, 8));
    add("palette 8-bit", tiff_of(3, 8));
    add("palette 4-bit", tiff_of(3, 4));
    add("palette 2-bit", tiff_of(3, 2));
    // Samples that run on from one byte into the next.
    add("palette 3-bit", tiff_of(3, 3));
    // At 5 bits, the second sample takes bits 5 to 9 and so straddles the first two bytes.
    add("palette 5-bit", tiff_of(3, 5));
    add("palette 7-bit", tiff_of(3, 7));
    // A colour map of 8-bit values, as some writers store it, read as such.
    for (const int depth : {8, 3}) {
        TiffPicture eight_bit_map = tiff_of(3, depth);
        // Undoes the factor of 257, so no entry is above 255. The picture must still come out at
        // full brightness and not almost black, as it would if these were taken for 16-bit values.
        for (std::uint16_t& entry : eight_bit_map.palette) entry = std::uint16_t(entry / 257);
        add(depth == 8 ? "palette 8-bit, a map of 8-bit values" : "palette 3-bit, a map of 8-bit values",
            eight_bit_map);
    }
    add("RGBA 8-bit, unassociated alpha", tiff_of(2, 8, 2), 1);
    add("RGBA 16-bit, associated alpha", tiff_of(2, 16, 1), 1);
    add("grey and alpha 8-bit", tiff_of(1, 8, 2), 1);
    // Sixteen-bit samples are used because byte order shows in the samples themselves; 8-bit ones
    // would test it in the directory alone.
    TiffPicture big_endian = tiff_of(2, 16);
    big_endian.big_endian = true;
    add("RGB 16-bit, big-endian", big_endian, 1);
    TiffPicture lzw = tiff_of(2, 8);
    // TIFF's compression codes: 5 is LZW, 8 below is deflate and 7 is JPEG.
    lzw.compression = 5;
    add("RGB, LZW", lzw);
    TiffPicture deflate = tiff_of(1, 16);
    deflate.compression = 8;
    add("grey 16-bit, deflate", deflate, 1);
    TiffPicture ycbcr = tiff_of(6, 8);
    // tiff_of() made one sample per pixel for a 19 x 11 picture, so size and samples are both
    // replaced and have to agree: 32 * 16 * 3 = 1536 samples. These sides also fill whole 16 x 16
    // JPEG blocks.
    ycbcr.width = 32;
    ycbcr.height = 16;
    const Bytes smooth = test_pixels(32, 16, 3);
    ycbcr.samples.assign(smooth.begin(), smooth.end());
    ycbcr.compression = 7;
    add("YCbCr, JPEG-compressed", ycbcr, 1);
    for (const Sample& s : samples) expect_as_imagemagick_decodes(s);
}

TEST(TiffReader, OnlyTheFirstPageAndSixteenBitsRoundToNearest) {
    TiffPicture pages = tiff_of(2, 8);
    // Three pages in the file must give one picture of the first page's size, with no message
    // about the others.
    pages.pages = 3;
    const Decoded first = decode(testing::make_tiff(pages));
    ASSERT_TRUE(first.ok) << first.messages;
    EXPECT_EQ(first.messages, "");
    EXPECT_EQ(first.picture.width, 19);
    EXPECT_EQ(first.picture.height, 11);

    // 0x807F is 128.498... of 255, 0x8080 is 128.5 and rounds up.
    TiffPicture grey;
    grey.width = 4;
    grey.photometric = 1;
    grey.bit_depth = 16;
    grey.samples = {0x0080, 0x0081, 0x807F, 0x8080};
    const Decoded d = decode(testing::make_tiff(grey));
    ASSERT_TRUE(d.ok) << d.messages;
    // Going from 16 to 8 bits divides by 257. 0x0080 is 128 / 257 = 0.498 and gives 0; 0x0081 is
    // 129 / 257 = 0.502 and gives 1, where keeping just the high byte would give 0. The last two
    // samples both come to 128. Each grey value appears three times, as R, G and B.
    EXPECT_EQ(rgb_rows(d.picture), (Bytes{0, 0, 0, 1, 1, 1, 128, 128, 128, 128, 128, 128}));
}

TEST(HeifReader, HeicAndAvifAsImageMagickDecodes) {
    const Bytes rgb = test_pixels(64, 48, 3);
    const Sample samples[] = {
        {"HEIC", testing::make_heif(rgb, 64, 48, false), "heic", 8},
        {"AVIF", testing::make_heif(rgb, 64, 48, true), "avif", 8},
    };
    for (const Sample& s : samples) {
        expect_as_imagemagick_decodes(s);
        // Close to the pixels that were encoded, in their place.
        const Decoded d = decode(s.file);
        const Bytes back = rgb_rows(d.picture);
        double total = 0;
        // The mean difference per sample is used here, not the largest, since single noisy pixels
        // may move far in lossy coding.
        for (std::size_t i = 0; i < back.size(); ++i) total += std::abs(back[i] - rgb[i]);
        // Lossy coding blurs the noise; a picture upside down or with its
        // channels swapped is some 80 apart.
        EXPECT_LT(total / double(back.size()), 20.0) << s.what;
    }
}

// Reading by name starts from the beginning of the file and may have to fetch more, while decoding
// from memory has all the bytes at hand. Both must give the pixels of the same picture without the
// extra bytes.
TEST(HeifReader, ByNameAsInMemoryWhereTheItemsOrBytesGoPastTheFirstRead) {
    const Bytes rgb = test_pixels(32, 24, 3);
    // More than the first 64 KiB a file by name is read to, in an XMP item
    // after the picture's data.
    const Bytes xmp(80 << 10, ' ');
    // Takes the file by value, so heic itself stays as it was and can serve as the plain picture
    // to compare with.
    const auto with_tail = [](Bytes file, const Bytes& tail) {
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    // A box header that claims more than the file holds.
    const Bytes broken_box = {0, 0, 0x10, 0, 'f', 'r', 'e', 'e', 1, 2, 3};
    struct Case {
        const char* what;
        Bytes plain;
        Bytes file;
    };
    const Bytes heic = testing::make_heif(rgb, 32, 24, false);
    const Bytes avif = testing::make_heif(rgb, 32, 24, true);
    // The XMP item is 80 * 1024 = 81920 bytes, beyond the 65536 of the first read. The broken box
    // claims 0x1000 = 4096 bytes and brings 11, so a reader that insists on whole boxes to the end
    // would turn down a good picture.
    const Case cases[] = {
        {"HEIC with an 80 KiB XMP item", heic, testing::make_heif(rgb, 32, 24, false, {}, xmp)},
        {"AVIF with an 80 KiB XMP item", avif, testing::make_heif(rgb, 32, 24, true, {}, xmp)},
        {"HEIC and a broken box after its own", heic, with_tail(heic, broken_box)},
        {"HEIC and 100 KB of zeros", heic, with_tail(heic, Bytes(100000, 0))},
    };
    TempDir dir;
    // The AVIF case is written under this .heic name too, so the extension must not stop it from
    // being read.
    const std::string path = dir.file("in.heic");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded plain = decode(c.plain);
        const Decoded in_memory = decode(c.file);
        ASSERT_TRUE(plain.ok && in_memory.ok) << plain.messages << in_memory.messages;
        testing::write_file(path, c.file);
        Picture by_name;
        std::string message;
        ASSERT_TRUE(read_picture_file(path.c_str(), ReadLimits{}, &by_name, &message)) << message;
        // Exact equality is right although the coding is lossy: both sides decode the same coded
        // picture.
        EXPECT_EQ(rgb_rows(in_memory.picture), rgb_rows(plain.picture));
        EXPECT_EQ(rgb_rows(by_name), rgb_rows(plain.picture));
    }
}

// Grids are held to limits on items, on tiles for the picture's area and on shared bytes. The
// small grid must pass although 192 x 128 pixels is just 1.5 times 128 x 128 and it has 6 tiles,
// so the area rule has to leave small grids alone.
TEST(HeifReader, GridsOfTilesOfTheirOwnReadAndSharedOrTooManyTilesAreRefused) {
    const Bytes tile = testing::make_heif(test_pixels(64, 64, 3), 64, 64, false);
    const Decoded one = decode(tile);
    ASSERT_TRUE(one.ok) << one.messages;
    const Bytes tile_rows = rgb_rows(one.picture);

    // Each tile of its own, in its place.
    const Decoded grid = decode(testing::make_heic_grid(tile, 64, 3, 2, false));
    ASSERT_TRUE(grid.ok) << grid.messages;
    ASSERT_EQ(grid.picture.width, 192);
    ASSERT_EQ(grid.picture.height, 128);
    const Bytes grid_rows = rgb_rows(grid.picture);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 192; x += 64) {
            const auto at = grid_rows.begin() + 3 * (y * 192 + x);
            // Each tile holds the same picture, so row y of the grid is compared with row y % 64
            // of the single tile. At y = 70, x = 64 the grid offset is 3 * (70 * 192 + 64) = 40512
            // and the tile offset 3 * 6 * 64 = 1152.
            const auto expected = tile_rows.begin() + 3 * (y % 64) * 64;
            ASSERT_TRUE(std::equal(expected, expected + 3 * 64, at)) << "row " << y << ", column " << x;
        }
    }

    // libheif's parse costs the square of the items, and it decodes one
    // coded tile again for each item that points at it.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // 80 x 80 tiles and the grid item itself make 6401 items, with one reference per tile. That
    // grid breaks the area rule as well (5120 x 5120 pixels allow 1600 tiles), yet its message
    // must name the items, so that check has to come first. The 20 x 20 grid stays under the item
    // limit with 401 but has 400 tiles where 1280 x 1280 pixels allow 100.
    const Case cases[] = {
        {"80 x 80 tiles", testing::make_heic_grid(tile, 64, 80, 80, true),
         "HEIC file of 6401 items and 6400 references between them is refused (at most 2048 and 8192)"},
        {"20 x 20 tiles of 64 pixels", testing::make_heic_grid(tile, 64, 20, 20, true),
         "HEIC picture of 1280 x 1280 pixels in 400 tiles is refused (at most one for each 128 x 128 pixels)"},
        {"tiles sharing their bytes", testing::make_heic_grid(tile, 64, 4, 4, true),
         "HEIC file's items hold "},
    };
    TempDir dir;
    const std::string path = dir.file("grid.heic");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.file);
        EXPECT_FALSE(d.ok);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix. That leaves the numbers at the end of the shared-bytes message open.
        EXPECT_EQ(d.messages.rfind(std::string("Error: in: ") + c.message, 0), 0u) << d.messages;
        testing::write_file(path, c.file);
        Picture picture;
        std::string message;
        EXPECT_FALSE(read_picture_file(path.c_str(), ReadLimits{}, &picture, &message));
        EXPECT_EQ(message.rfind("Error: " + path + ": " + c.message, 0), 0u) << message;
    }
}

TEST(JpegReader, CmykAndYcckAsImageMagickDecodes) {
    Bytes cmyk;
    const Bytes rgba = test_pixels(24, 16, 4);
    // The four channels of the RGBA test picture serve as C, M, Y and K, alpha taking the place of
    // black.
    cmyk.assign(rgba.begin(), rgba.end());
    const Bytes file = testing::make_cmyk_jpeg(cmyk, 24, 16);
    expect_as_imagemagick_decodes({"YCCK, Adobe", file, "jpg", 1});
    // Exactly the light through the ink of TurboJPEG's CMYK samples, stored
    // inverted as the Adobe marker says.
    tjhandle handle = tjInitDecompress();
    Bytes stored(24 * 16 * 4);
    // The row pitch is 96 = 24 pixels * 4 samples, so stored has no padding and can be walked four
    // bytes at a time.
    ASSERT_EQ(tjDecompress2(handle, file.data(), file.size(), stored.data(), 24, 96, 16, TJPF_CMYK, 0), 0);
    tjDestroy(handle);
    Bytes want;
    for (std::size_t i = 0; i < stored.size(); i += 4) {
        // Stored values are inverted, 255 meaning no ink, so each is the light its ink lets
        // through and the product with K is the light left. Adding 127 rounds to nearest: 200 *
        // 200 = 40000 gives 40127 / 255 = 157, where plain division gives 156.
        for (int c = 0; c < 3; ++c) want.push_back(std::uint8_t((stored[i + c] * stored[i + 3] + 127) / 255));
    }
    const Decoded d = decode(file);
    EXPECT_EQ(rgb_rows(d.picture), want);
    // Turned by its EXIF orientation as any JPEG is.
    const Decoded turned = decode(testing::with_exif_orientation(testing::make_cmyk_jpeg(cmyk, 24, 16), 6));
    ASSERT_TRUE(turned.ok) << turned.messages;
    // Orientation 6 is a quarter turn, so 24 x 16 must come out as 16 x 24.
    EXPECT_EQ(turned.picture.width, 16);
    EXPECT_EQ(turned.picture.height, 24);
}

// What LittleCMS makes of the decoded pixels with the profile, perceptual
// intent, as RGB rows top-down.
Bytes littlecms_srgb(const Bytes& rgb, const Bytes& icc) {
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Input and output share the packed 8-bit RGB layout, so the result has the size of the input.
    // Each pixel is converted by itself, so row order does not matter.
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    Bytes out(rgb.size());
    // LittleCMS counts pixels, not bytes, hence the division by 3.
    cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

TEST(ColourProfiles, TaggedPicturesBecomeTheSrgbPixelsLittleCmsGives) {
    const int w = 29;
    const int h = 17;
    const Bytes rgb = test_pixels(w, h, 3);
    const Bytes plain_jpeg = testing::make_jpeg(rgb, w, h, TJSAMP_444, false);
    const Decoded plain = decode(plain_jpeg);
    ASSERT_TRUE(plain.ok);
    // The reference is the same JPEG decoded without a profile. JPEG's own loss is then on both
    // sides, and the tagged pictures can be compared for exact equality.
    const Bytes as_stored = rgb_rows(plain.picture);

    struct Case {
        const char* what;
        Bytes icc;
        std::size_t chunk_bytes;
    };
    // 65519 bytes is the most profile data one JPEG segment can carry: 65535 less 2 for the length
    // and 14 for the ICC header. Chunks of 100 bytes force the reader to join the profile from
    // many segments.
    const Case cases[] = {
        {"Adobe RGB", testing::adobe_rgb_profile(), 65519},
        {"Display P3", testing::display_p3_profile(), 65519},
        {"Display P3 in chunks of 100 bytes", testing::display_p3_profile(), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(testing::with_icc_profile(plain_jpeg, c.icc, c.chunk_bytes));
        ASSERT_TRUE(d.ok) << d.messages;
        const Bytes want = littlecms_srgb(as_stored, c.icc);
        EXPECT_EQ(rgb_rows(d.picture), want);
        // Without this, a profile that changed nothing would let a reader that ignores profiles
        // pass.
        EXPECT_NE(want, as_stored) << "the profile moves colours";
    }

    // The same in the other formats' own places for a profile.
    TiffPicture tiff = tiff_of(2, 8);
    tiff.icc = testing::adobe_rgb_profile();
    const Decoded from_tiff = decode(testing::make_tiff(tiff));
    ASSERT_TRUE(from_tiff.ok) << from_tiff.messages;
    // The samples are at most 255 at this depth, so narrowing them to bytes loses nothing.
    const Bytes tiff_rgb(tiff.samples.begin(), tiff.samples.end());
    EXPECT_EQ(rgb_rows(from_tiff.picture), littlecms_srgb(tiff_rgb, tiff.icc));

    // A PNG's profile, as the TIFF's; its sRGB chunk, or a gamma of 1/2.2,
    // says it is sRGB already; another gamma is converted from.
    testing::PngPicture png;
    png.width = tiff.width;
    png.height = tiff.height;
    png.samples = tiff.samples;
    png.icc = tiff.icc;
    const Decoded from_png = decode(testing::make_png(png));
    ASSERT_TRUE(from_png.ok) << from_png.messages;
    // Same samples and same profile as the TIFF, both stored without loss, so the results must be
    // identical.
    EXPECT_EQ(rgb_rows(from_png.picture), rgb_rows(from_tiff.picture));
    // The profile is still set at this point: with both present, the sRGB chunk has to win and the
    // samples come back unchanged.
    png.srgb = true;
    const Decoded said_srgb = decode(testing::make_png(png));
    ASSERT_TRUE(said_srgb.ok) << said_srgb.messages;
    EXPECT_EQ(rgb_rows(said_srgb.picture), tiff_rgb);
    // The profile and the sRGB flag are both cleared so that the gamma alone decides what happens.
    png.icc.clear();
    png.srgb = false;
    png.gamma = 1 / 2.2;
    const Decoded usual_gamma = decode(testing::make_png(png));
    ASSERT_TRUE(usual_gamma.ok) << usual_gamma.messages;
    EXPECT_EQ(rgb_rows(usual_gamma.picture), tiff_rgb);
    // A gamma of 1.0 means linear light, so the sRGB result is brighter than the samples. One step
    // of difference is allowed here, unlike in the profile cases.
    png.gamma = 1.0;
    const Decoded linear = decode(testing::make_png(png));
    ASSERT_TRUE(linear.ok) << linear.messages;
    const Bytes brightened = littlecms_srgb(tiff_rgb, testing::linear_srgb_profile());
    EXPECT_LE(largest_difference(rgb_rows(linear.picture), brightened), 1);
    EXPECT_NE(brightened, tiff_rgb);

    const Bytes heic_plain = testing::make_heif(rgb, w, h, false);
    const Bytes heic_tagged = testing::make_heif(rgb, w, h, false, testing::display_p3_profile());
    const Decoded hp = decode(heic_plain);
    const Decoded ht = decode(heic_tagged);
    ASSERT_TRUE(hp.ok && ht.ok) << hp.messages << ht.messages;
    // The untagged HEIC of the same pixels is the reference, so that the coding loss cancels out
    // as it does for the JPEG above.
    EXPECT_EQ(rgb_rows(ht.picture), littlecms_srgb(rgb_rows(hp.picture), testing::display_p3_profile()));

    // A profile cut short in the middle, or missing a chunk, is ignored, as viewers ignore it.
    Bytes broken = testing::adobe_rgb_profile();
    // Half a profile has a valid beginning but lacks the rest. The picture must still open, with
    // its stored pixels unconverted.
    broken.resize(broken.size() / 2);
    const Decoded ignored = decode(testing::with_icc_profile(plain_jpeg, broken));
    ASSERT_TRUE(ignored.ok) << ignored.messages;
    EXPECT_EQ(rgb_rows(ignored.picture), as_stored);
}

TEST(PhotoFormats, CutAndCorruptFilesAreRefusedWithOneLine) {
    const Bytes rgb = test_pixels(32, 24, 3);
    const Bytes webp = testing::make_webp(rgb, 32, 24, false, false);
    const Bytes tiff = testing::make_tiff(tiff_of(2, 8));
    const Bytes heic = testing::make_heif(rgb, 32, 24, false);
    const Bytes avif = testing::make_heif(rgb, 32, 24, true);
    Bytes bad_tiff = tiff;
    bad_tiff[4] = 0xF0;  // the first directory's offset, past the end
    struct Case {
        const char* what;
        Bytes file;
        const char* contains;
    };
    // 20 bytes of WebP are the 12-byte RIFF header and one 8-byte chunk header, with no picture
    // data; 8 bytes of TIFF are its header, pointing at a directory that is gone. Where a cut can
    // fail at different stages, just the common start of the message is asked for.
    const Case cases[] = {
        {"WebP header only", testing::prefix(webp, 20), "Error: in: not a readable WebP file"},
        {"WebP cut short", testing::prefix(webp, webp.size() / 2), "Error: in: WebP data cannot be decoded"},
        {"TIFF header only", testing::prefix(tiff, 8), "Error: in: not a readable TIFF file"},
        {"TIFF cut short", testing::prefix(tiff, tiff.size() / 2), "Error: in: "},
        {"TIFF directory outside", bad_tiff, "Error: in: not a readable TIFF file"},
        {"HEIC header only", testing::prefix(heic, 40), "Error: in: not a readable HEIC file"},
        {"HEIC cut short", testing::prefix(heic, heic.size() / 2), "Error: in: "},
        {"AVIF cut short", testing::prefix(avif, avif.size() / 2), "Error: in: "},
    };
    TempDir dir;
    const std::string path = dir.file("cut");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.messages.rfind(c.contains, 0), 0u) << d.messages;
        // The first newline must be the last character, which is the one decode() adds; a message
        // of two lines would fail.
        EXPECT_EQ(d.messages.find('\n'), d.messages.size() - 1) << d.messages;
        // A refused file must not leave a half-decoded picture behind.
        EXPECT_EQ(d.picture.pixels, nullptr);
        // From a file, whose header is read first: a TIFF cut before its
        // directory once kept asking for more of a file that had no more.
        testing::write_file(path, c.file);
        Picture picture;
        std::string message;
        EXPECT_FALSE(read_picture_file(path.c_str(), ReadLimits{}, &picture, &message));
        EXPECT_EQ(message.rfind("Error: " + path + ": ", 0), 0u) << message;
        // This message comes straight from the reader without the newline decode() adds, so it
        // must contain none.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// The limit must hold whether the bytes come from a file or from memory, and the same files must
// then open under the default limits, which shows that the size was the reason for the refusal.
TEST(PhotoFormats, PixelLimitRefusesFromTheHeaderAndPassesWhenRaised) {
    const Bytes rgb = test_pixels(40, 30, 3);  // 1200 pixels
    TiffPicture tiff = tiff_of(2, 8);          // 209 pixels, its directory after the pixels
    struct Case {
        const char* what;
        Bytes file;
        const char* kind;
        const char* extension;
    };
    const Case cases[] = {
        {"WebP", testing::make_webp(rgb, 40, 30, false, true), "WebP", "webp"},
        {"TIFF", testing::make_tiff(tiff), "TIFF", "tif"},
        {"HEIC", testing::make_heif(rgb, 40, 30, false), "HEIC", "heic"},
        {"AVIF", testing::make_heif(rgb, 40, 30, true), "AVIF", "avif"},
        {"CMYK JPEG", testing::make_cmyk_jpeg(test_pixels(40, 30, 4), 40, 30), "JPEG", "jpg"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadLimits tight;
        tight.max_pixels = 100;
        const std::string path = dir.file(std::string("in.") + c.extension);
        testing::write_file(path, c.file);
        // decode_picture is given the path as its display name, so both ways must produce the same
        // message.
        for (const bool from_file : {true, false}) {
            Picture picture;
            std::string message;
            const bool read = from_file ? read_picture_file(path.c_str(), tight, &picture, &message)
                                        : decode_picture(c.file.data(), c.file.size(), path.c_str(), tight,
                                                         &picture, &message);
            EXPECT_FALSE(read);
            // The kind follows the format found in the data, so the CMYK file is reported simply
            // as JPEG.
            EXPECT_EQ(message.rfind("Error: " + path + ": " + c.kind + " of ", 0), 0u) << message;
            EXPECT_NE(message.find("is over the limit of 100 pixels (--max-pixels raises it)"),
                      std::string::npos)
                << message;
        }
        Picture picture;
        std::string message;
        EXPECT_TRUE(read_picture_file(path.c_str(), ReadLimits{}, &picture, &message)) << message;
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        // Reads into the picture that the call before has already filled, so a Picture can be used
        // again for another read.
        EXPECT_TRUE(read_picture_stream(stream, "standard input", ReadLimits{}, &picture, &message)) << message;
        std::fclose(stream);
    }
}

// The source is made from lossless WebP, so its pixels equal rgb exactly and the final comparison
// measures the writer's loss alone.
TEST(WebpWriter, WritesWhatTheReaderReadsBackClosely) {
    const Bytes rgb = test_pixels(33, 20, 3);
    const Decoded source = decode(testing::make_webp(rgb, 33, 20, false, true));
    ASSERT_TRUE(source.ok);
    char* encoded = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&encoded, &length);
    std::string message;
    // The picture is handed over as decoded, bottom-up BGR rows with their stride, so the writer
    // has to restore row and channel order itself.
    ASSERT_TRUE(write_picture_stream(sink, PictureFormat::webp, 100, source.picture.width,
                                     source.picture.height, source.picture.stride,
                                     source.picture.pixels.get(), nullptr, &message))
        << message;
    // The buffer and length of open_memstream can be relied on only after a flush or close, so
    // this has to come before file is built. The buffer then belongs to the caller, who frees it
    // once it is copied.
    std::fclose(sink);
    const Bytes file(encoded, encoded + length);
    std::free(encoded);
    // A WebP file starts with "RIFF" and a 4-byte size, which puts its format name at bytes 8 to
    // 11.
    ASSERT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WEBP");
    const Decoded again = decode(file);
    ASSERT_TRUE(again.ok) << again.messages;
    EXPECT_EQ(again.picture.width, 33);
    EXPECT_EQ(again.picture.height, 20);
    // Lossy: the rows come back in their order, close to what went in (a
    // picture upside down or with its channels swapped is some 80 apart).
    const Bytes back = rgb_rows(again.picture);
    double total = 0;
    for (std::size_t i = 0; i < back.size(); ++i) total += std::abs(back[i] - rgb[i]);
    EXPECT_LT(total / double(back.size()), 20.0);
}

}  // namespace
}  // namespace posterink
