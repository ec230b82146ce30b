// posterink_make_samples DIR [LARGE_DIR]: writes small picture files into DIR: bitmaps
// that the library's loader accepts named ok-*.bmp and ones that it refuses
// named bad-*.bmp, and PNG, JPEG and other bitmap kinds that the tool reads
// (ok-*) or refuses (bad-*). They seed the fuzzers and drive the memory checks
// of the command-line tool, which must convert every ok-* and refuse every
// bad-*. LARGE_DIR gets files larger than the first bytes the tool reads of
// a file, which seed the target that opens files by name.
#ifdef POSTERINK_SAMPLES_ALL_FORMATS
#include <turbojpeg.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"
#ifdef POSTERINK_SAMPLES_ALL_FORMATS
#include "support/picture_fixture.h"
#endif

namespace {

using posterink::testing::BmpFields;
using posterink::testing::Bytes;
using posterink::testing::make_bmp;
using posterink::testing::pattern_pixels;
using posterink::testing::prefix;
using posterink::testing::with_dimensions;
using posterink::testing::with_format;
using posterink::testing::with_u32;
using posterink::testing::put_u32;

// Builds small picture files in memory and writes each as name plus extension into a folder.
// main() passes the list from samples() to write_samples(); with all formats built in, that list
// also takes in picture_samples(), and large_samples() goes to a second folder when one is given.
// Good files come from the fixture makers, and bad ones are made by cutting a good file short or
// by giving header fields that cannot be met. The ok- or bad- at the start of a name is what tells
// a user of the files which outcome to demand, so it must match the bytes.
struct Sample {
    std::string name;
    Bytes bytes;
    // The default lets bitmap entries give just a name and bytes; other formats must add their own
    // extension.
    const char* extension = ".bmp";
};

// Changes the info header's size alone. Five pixels make rows of 15 bytes, so the padding to 16 is
// exercised too.
Bytes with_info_size(std::uint32_t info_size) {
    BmpFields f;
    f.width = 5;
    f.height = 3;
    f.info_size = info_size;
    return make_bmp(f, pattern_pixels(5, 3, 7));
}

// A 256-byte gap (where a colour table would sit) between headers and pixels.
Bytes with_gap() {
    BmpFields f;
    f.width = 4;
    f.height = 4;
    // The pixels start at byte 310, and a reader must follow this field instead of assuming 54.
    f.off_bits = 54 + 256;
    return make_bmp(f, pattern_pixels(4, 4, 8));
}

// Pixels read from offset 20, header bytes included: legal, if odd.
Bytes with_offset_in_header() {
    Bytes file = make_bmp(2, 2, 3);
    // The file has 54 + 2 * 8 = 70 bytes. Pixels taken from 20 end at 36, well inside it, so the
    // bounds check must let this through.
    put_u32(file, 10, 20);
    return file;
}

#ifdef POSTERINK_SAMPLES_ALL_FORMATS
using posterink::testing::BmpKind;
using posterink::testing::make_bmp_kind;
using posterink::testing::PngPicture;

Bytes rgb_pattern(int width, int height) {
    Bytes rgb;
    // The i / 7 term keeps the bytes from repeating every 256: byte 0 is 0 while byte 256 is 36.
    for (int i = 0; i < 3 * width * height; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 29 + i / 7));
    return rgb;
}

// One 7x5 PNG of the given colour type and depth. Samples are held one per entry whatever the
// depth, so the count depends on the channels alone: 35 for grey or palette, 105 for RGB, 140 for
// RGBA.
Bytes png_of(int color_type, int depth, bool interlaced) {
    PngPicture png;
    png.width = 7;
    png.height = 5;
    png.color_type = color_type;
    png.bit_depth = depth;
    png.interlaced = interlaced;
    const std::uint32_t top = (1u << depth) - 1;
    const std::uint32_t count = 7 * 5 * static_cast<std::uint32_t>(posterink::testing::png_channels(color_type));
    // The product wraps at 32 bits, and the shift drops its low bits, which repeat soon. At depth
    // 8, sample 1 comes out as 243. The remainder keeps each sample within the depth, and so
    // within the palette where there is one.
    for (std::uint32_t i = 0; i < count; ++i) png.samples.push_back((i * 2654435761u >> 7) % (top + 1));
    if (color_type == 3) {
        // One entry for each value a sample can take, four at depth 2 and 256 at depth 8, so no
        // index lacks a colour. The products wrap to a byte.
        for (std::uint32_t e = 0; e <= top; ++e) {
            png.palette.insert(png.palette.end(), {std::uint8_t(e * 3), std::uint8_t(e * 5), std::uint8_t(e * 7)});
        }
        // Just the first two entries get an alpha, 0 and 200. PNG takes entries without one as
        // opaque, so a palette picture mixes all three cases.
        png.alphas = {0, 200};
    }
    return posterink::testing::make_png(png);
}

// The width is always 5, and the caller's pixels must already be padded to four bytes a row: 16
// bytes at 24 bits, 12 at 16, 8 at 8, and 4 at 4 or 1. A negative height means that the top row
// comes first.
BmpKind bmp_kind(std::int32_t height, std::uint16_t bits, std::uint32_t compression, Bytes pixels) {
    BmpKind k;
    k.width = 5;
    k.height = height;
    k.bit_count = bits;
    k.compression = compression;
    k.pixels = std::move(pixels);
    return k;
}

Bytes grey_palette(int entries) {
    Bytes out;
    for (int i = 0; i < entries; ++i) {
        // Spreads the greys evenly from 0 to 255: 16 entries go up in steps of 17, and 2 give
        // black and white. At least two entries are needed, as one would divide by zero.
        const auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
        out.insert(out.end(), {v, v, v, 0});
    }
    return out;
}

// The tool's own readers: PNG, JPEG and the bitmap kinds beyond 24-bit.
std::vector<Sample> picture_samples() {
    std::vector<Sample> out;
    // Pairs of PNG colour type and bit depth, both of which go into the file's name.
    const int kinds[][2] = {{0, 1}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 2}, {3, 8}, {4, 8}, {6, 8}, {6, 16}};
    for (const auto& k : kinds) {
        const std::string name = "ok-png-type" + std::to_string(k[0]) + "-depth" + std::to_string(k[1]);
        out.push_back({name, png_of(k[0], k[1], false), ".png"});
    }
    out.push_back({"ok-png-interlaced", png_of(6, 8, true), ".png"});
    const Bytes png = png_of(2, 8, false);
    // The closing IEND chunk takes 12 bytes, so losing 20 also damages the chunk before it.
    out.push_back({"bad-png-cut-short", prefix(png, png.size() - 20), ".png"});
    // 8 bytes of signature and 25 of the IHDR chunk: the dimensions can be read, but there is no
    // image data.
    out.push_back({"bad-png-header-only", prefix(png, 33), ".png"});

    // With 4:2:0 sampling, blocks cover 16x16 pixels, so 19x11 leaves partial blocks at the right
    // and bottom edges.
    const Bytes jpeg = posterink::testing::make_jpeg(rgb_pattern(19, 11), 19, 11, TJSAMP_420, false);
    out.push_back({"ok-jpeg-420", jpeg, ".jpg"});
    out.push_back({"ok-jpeg-444-progressive",
                   posterink::testing::make_jpeg(rgb_pattern(16, 9), 16, 9, TJSAMP_444, true), ".jpg"});
    out.push_back({"ok-jpeg-grey", posterink::testing::make_jpeg(rgb_pattern(8, 8), 8, 8, TJSAMP_GRAY, false), ".jpg"});
    // Orientation 6 is a quarter turn, so the 19x11 picture is shown as 11x19.
    out.push_back({"ok-jpeg-rotated", posterink::testing::with_exif_orientation(jpeg, 6), ".jpg"});
    out.push_back({"ok-jpeg-mirrored-mm", posterink::testing::with_exif_orientation(jpeg, 4, true), ".jpg"});
    out.push_back({"bad-jpeg-cut-short", prefix(jpeg, jpeg.size() / 2), ".jpg"});

    // The formats of phones, cameras and the web, and colour profiles.
    namespace t = posterink::testing;
    Bytes cmyk;
    for (int i = 0; i < 12 * 8 * 4; ++i) cmyk.push_back(static_cast<std::uint8_t>(i * 13 + i / 5));
    out.push_back({"ok-jpeg-ycck", t::make_cmyk_jpeg(cmyk, 12, 8), ".jpg"});
    out.push_back({"ok-jpeg-adobe-rgb", t::with_icc_profile(jpeg, t::adobe_rgb_profile()), ".jpg"});
    out.push_back({"ok-jpeg-display-p3", t::with_icc_profile(jpeg, t::display_p3_profile(), 200), ".jpg"});
    const Bytes rgb = rgb_pattern(19, 11);
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        // Alpha climbs by 21 a pixel and wraps, so it runs from clear to nearly opaque many times
        // over.
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<std::uint8_t>(i * 7)});
    }
    const Bytes webp = t::make_webp(rgb, 19, 11, false, false);
    out.push_back({"ok-webp-lossy", webp, ".webp"});
    out.push_back({"ok-webp-lossless-alpha", t::make_webp(rgba, 19, 11, true, true), ".webp"});
    out.push_back({"bad-webp-cut-short", prefix(webp, webp.size() / 2), ".webp"});
    // The numbers are TIFF's own codes: photometric 1 is grey, 2 RGB and 3 palette; compression 1
    // is none, 5 LZW and 8 deflate.
    const auto tiff_of = [&](int photometric, int depth, int compression) {
        t::TiffPicture tiff;
        tiff.width = 19;
        tiff.height = 11;
        tiff.photometric = photometric;
        tiff.bit_depth = depth;
        tiff.compression = compression;
        const int samples = photometric == 2 ? 3 : 1;
        for (int i = 0; i < 19 * 11 * samples; ++i) tiff.samples.push_back((i * 2654435761u >> 9) % (1u << depth));
        // Runs for palette pictures only. At depth 4 it makes 3 << 4 = 48 values of 16 bits,
        // sixteen for each of red, green and blue.
        for (int i = 0; photometric == 3 && i < 3 << depth; ++i) tiff.palette.push_back(static_cast<std::uint16_t>(i * 4099));
        return t::make_tiff(tiff);
    };
    const Bytes tiff = tiff_of(2, 8, 5);
    out.push_back({"ok-tiff-rgb-lzw", tiff, ".tif"});
    out.push_back({"ok-tiff-rgb-16", tiff_of(2, 16, 1), ".tif"});
    out.push_back({"ok-tiff-grey-deflate", tiff_of(1, 8, 8), ".tif"});
    out.push_back({"ok-tiff-palette-4", tiff_of(3, 4, 1), ".tif"});
    out.push_back({"bad-tiff-cut-short", prefix(tiff, tiff.size() / 2), ".tif"});
    const Bytes heic = t::make_heif(rgb_pattern(32, 16), 32, 16, false);
    const Bytes avif = t::make_heif(rgb_pattern(32, 16), 32, 16, true, t::display_p3_profile());
    out.push_back({"ok-heic", heic, ".heic"});
    out.push_back({"ok-avif-display-p3", avif, ".avif"});
    out.push_back({"bad-heic-cut-short", prefix(heic, heic.size() / 2), ".heic"});
    out.push_back({"bad-avif-header-only", prefix(avif, 40), ".avif"});

    out.push_back({"ok-bmp-24-top-down", make_bmp_kind(bmp_kind(-3, 24, 0, pattern_pixels(5, 3, 11)))});
    out.push_back({"ok-bmp-32", make_bmp_kind(bmp_kind(2, 32, 0, Bytes(5 * 2 * 4, 0x66)))});
    // Compression 3 means that channel masks say where the colours lie. The 124-byte header has
    // room for the fourth mask, which gives the alpha.
    BmpKind alpha = bmp_kind(-2, 32, 3, Bytes(5 * 2 * 4, 0x80));
    alpha.info_size = 124;
    alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    out.push_back({"ok-bmp-32-alpha", make_bmp_kind(alpha)});
    // Five pixels of 16 bits take 10 bytes, padded to 12. The masks below give red 5 bits, green 6
    // and blue 5; the 555 sample after it has no masks and relies on the format's default.
    BmpKind six = bmp_kind(2, 16, 3, Bytes(12 * 2, 0x5A));
    six.masks = {0xF800, 0x07E0, 0x001F};
    out.push_back({"ok-bmp-16-565", make_bmp_kind(six)});
    out.push_back({"ok-bmp-16-555", make_bmp_kind(bmp_kind(2, 16, 0, Bytes(12 * 2, 0xA5)))});
    BmpKind eight = bmp_kind(3, 8, 0, Bytes(8 * 3, 0x07));
    eight.palette = grey_palette(256);
    out.push_back({"ok-bmp-8-grey", make_bmp_kind(eight)});
    // Each byte holds two pixels, here indexes 1 and 15, and three bytes of them are padded to
    // four.
    BmpKind four = bmp_kind(2, 4, 0, Bytes(4 * 2, 0x1F));
    four.palette = grey_palette(16);
    out.push_back({"ok-bmp-4", make_bmp_kind(four)});
    BmpKind one = bmp_kind(2, 1, 0, Bytes(4 * 2, 0x5A));
    one.palette = grey_palette(2);
    out.push_back({"ok-bmp-1", make_bmp_kind(one)});
    // Three pixels of index 1, then a literal run of 2, 3 and 4 with a pad byte: six pixels for a
    // row of five, which a reader has to cope with. After the end of the line come a skip of one
    // pixel, two pixels of index 5 and the end mark.
    BmpKind rle8 = bmp_kind(2, 8, 1, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 1});
    rle8.palette = grey_palette(8);
    rle8.colours_used = 8;
    out.push_back({"ok-bmp-rle8", make_bmp_kind(rle8)});
    // A run of five alternates 1, 2, 1, 2, 1. The second row has the literal pixels 3, 4 and 5 and
    // then the end mark, so its last two pixels are never set.
    BmpKind rle4 = bmp_kind(2, 4, 2, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1});
    rle4.palette = grey_palette(16);
    out.push_back({"ok-bmp-rle4", make_bmp_kind(rle4)});
    BmpKind rle_cut = rle8;
    // Keeps 3, 1, 0, 3, 2, 3: the data stops inside the literal run, with its third index missing.
    rle_cut.pixels.resize(6);
    out.push_back({"bad-bmp-rle8-cut-short", make_bmp_kind(rle_cut)});
    // The 16 pixel bytes are right for two rows of 8, so the absent colour table is the one thing
    // to refuse.
    out.push_back({"bad-bmp-no-colour-table", make_bmp_kind(bmp_kind(2, 8, 0, Bytes(16, 1)))});
    return out;
}

// A HEIC and an AVIF whose last 80 KiB are an XMP item's, past the 64 KiB
// the tool reads of a file first, and each cut inside that item. Apart from
// the other samples, as a fuzzer's inputs grow to the largest of its seeds.
std::vector<Sample> large_samples() {
    namespace t = posterink::testing;
    const std::string open = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    const std::string close = "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    Bytes xmp(open.begin(), open.end());
    // Filled with spaces up to where the closing text starts, so that the whole item comes to
    // exactly 81920 bytes.
    xmp.resize((80 << 10) - close.size(), ' ');
    xmp.insert(xmp.end(), close.begin(), close.end());
    const Bytes heic = t::make_heif(rgb_pattern(32, 16), 32, 16, false, {}, xmp);
    const Bytes avif = t::make_heif(rgb_pattern(32, 16), 32, 16, true, t::display_p3_profile(), xmp);
    // Cutting 1000 bytes leaves 80920 of the item, still more than 64 KiB, so the loss lies beyond
    // what the tool reads first.
    return {
        {"ok-heic-xmp-80kib", heic, ".heic"},
        {"ok-avif-xmp-80kib", avif, ".avif"},
        {"bad-heic-xmp-cut-short", prefix(heic, heic.size() - 1000), ".heic"},
        {"bad-avif-xmp-cut-short", prefix(avif, avif.size() - 1000), ".avif"},
    };
}
#endif

std::vector<Sample> samples() {
    // 3x2 gives rows of 9 bytes padded to 12 and a file of 78 bytes, the base for many of the
    // damaged files below.
    const Bytes good = make_bmp(3, 2);
    // The large dimensions sit at the edge of 32 bits. A 1-pixel row takes 4 bytes, so 1 << 29
    // rows need exactly 2 GiB, while one row fewer fits and fails only for want of pixels. A width
    // of 715827883 makes a row of 2147483649 bytes, just over the signed limit.
    std::vector<Sample> out = {
        {"ok-1x1", make_bmp(1, 1)},
        {"ok-2x2", make_bmp(2, 2)},
        {"ok-3x2", good},
        {"ok-5x3", make_bmp(5, 3)},
        {"ok-17x9", make_bmp(17, 9)},
        {"ok-1x40", make_bmp(1, 40)},
        {"ok-40x1", make_bmp(40, 1)},
        {"ok-64x64", make_bmp(64, 64)},
        {"ok-108-byte-info-header", with_info_size(108)},
        {"ok-124-byte-info-header", with_info_size(124)},
        {"ok-gap-before-pixels", with_gap()},
        {"ok-offset-inside-header", with_offset_in_header()},
        {"ok-trailing-bytes", [&] {
             Bytes file = good;
             file.insert(file.end(), 9, 0xEE);
             return file;
         }()},
        {"bad-empty", {}},
        {"bad-10-bytes", prefix(good, 10)},
        {"bad-14-bytes", prefix(good, 14)},
        {"bad-53-bytes", prefix(good, 53)},
        {"bad-signature", with_format(0x424D, 24, 0)},
        {"bad-8-bit", with_format(0x4D42, 8, 0)},
        {"bad-32-bit-cut-short", [] {
             const Bytes file = with_format(0x4D42, 32, 0);
             return prefix(file, file.size() - 1);
         }()},
        {"bad-compressed", with_format(0x4D42, 24, 1)},
        {"bad-width-0", with_dimensions(0, 2)},
        {"bad-negative-width", with_dimensions(-3, 2)},
        {"bad-top-down", with_dimensions(3, -2)},
        {"bad-height-0", with_dimensions(3, 0)},
        {"bad-block-2gib", with_dimensions(1, 1 << 29)},
        {"bad-row-over-2gib", with_dimensions(715827883, 1)},
        {"bad-largest-dimensions", with_dimensions(INT32_MAX, INT32_MAX)},
        {"bad-largest-block-absent", with_dimensions(1, (1 << 29) - 1)},
        {"bad-huge-claim", with_dimensions(20000, 20000)},
        {"bad-pixels-one-byte-short", prefix(good, good.size() - 1)},
        {"bad-offset-beyond-end", with_u32(good, 10, 200)},
        {"bad-offset-2gib", with_u32(good, 10, 0x80000000u)},
        {"bad-offset-4gib", with_u32(good, 10, 0xFFFFFFFFu)},
    };
#ifdef POSTERINK_SAMPLES_ALL_FORMATS
    const std::vector<Sample> pictures = picture_samples();
    out.insert(out.end(), pictures.begin(), pictures.end());
#endif
    return out;
}

// Stops at the first file that cannot be written and leaves the earlier ones in place. The folder
// must exist already, as fopen does not create it.
bool write_samples(const std::string& dir, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        const std::string path = dir + "/" + s.name + s.extension;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The empty sample skips fwrite, which would return 0 for it and look like a failure.
        const bool written =
            file != nullptr && (s.bytes.empty() ||
                                std::fwrite(s.bytes.data(), s.bytes.size(), 1, file) == 1);
        // The order matters: the null test guards fclose, and fclose comes before the test of
        // `written` so that the file is closed even after a failed write. Its own result counts
        // too, as buffered bytes may reach the disk only then.
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "posterink_make_samples: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 when a file could not be written and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: posterink_make_samples DIR [LARGE_DIR]\n");
        return 2;
    }
    if (!write_samples(argv[1], samples())) return 1;
#ifdef POSTERINK_SAMPLES_ALL_FORMATS
    // Without all formats built in, a second folder is accepted but nothing is written to it.
    if (argc == 3 && !write_samples(argv[2], large_samples())) return 1;
#endif
    return 0;
}
