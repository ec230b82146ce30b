// The JPEG reader's strips against TurboJPEG's decode of the whole picture:
// every chroma subsampling, odd sizes, grey, RGB and restart intervals, cut
// on every row; the files it leaves to the whole decode; and damaged files,
// read alike with any number of threads.
#include <gtest/gtest.h>
#include <turbojpeg.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/jpeg_strips.h"
#include "formats/picture.h"

namespace posterink {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Colours { ycc, grey, rgb, cmyk };

// The tables below fill this in by position, so a new field belongs at the end, and moving one
// silently changes what the rows mean. In the row {41, 37, ycc, 2, 2, 0, 3} the last two numbers
// are restart_rows 0 and restart_mcus 3.
struct Shape {
    const char* what;
    int width, height;
    Colours colours = Colours::ycc;
    int h_samp = 1, v_samp = 1;  // of the first component; the others have 1, 1
    int restart_rows = 0;        // restart markers every so many MCU rows
    int restart_mcus = 0;        // or every so many MCUs
    bool progressive = false;
    bool arithmetic = false;
    bool one_component_a_scan = false;  // sequential, but a scan per component
};

// Noise over ramps, so that every block and both chroma planes vary.
std::uint8_t sample(int x, int y, int c) {
    // Unsigned products wrap without undefined behaviour, which signed ones would not. The low six
    // bits of the hash are added to the ramp: for x = 2, y = 0, c = 0 the ramp gives 3 and the
    // hash 21, so the sample is 24. Larger sums wrap at 256, which puts sharp edges into the
    // picture as well.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    return static_cast<std::uint8_t>((x * (3 + c) + y * (5 - c)) / 2 + (h & 63));
}

// The file libjpeg writes for shape, at quality 90.
Bytes make_jpeg(const Shape& s) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The standard handler ends the whole program on a fatal libjpeg error, so nothing below
    // checks for one. It has to be in place before the compressor is created, as creation itself
    // may report errors.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and grows it as needed.
    // Both variables must stay alive until the compression is finished.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    const bool grey = s.colours == Colours::grey;
    const bool cmyk = s.colours == Colours::cmyk;
    c.input_components = grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults are chosen from in_color_space, so that has to be set first: RGB input is
    // stored as YCbCr, while grey and CMYK stay as they are.
    jpeg_set_defaults(&c);
    // Stores the three channels unconverted. This call also resets the sampling factors, so it has
    // to come before the loop that sets them.
    if (s.colours == Colours::rgb) jpeg_set_colorspace(&c, JCS_RGB);
    jpeg_set_quality(&c, 90, TRUE);
    // Every component is set, because the defaults for YCbCr already halve the chroma both ways.
    // With 2 x 2 for the first component and 1 x 1 for the others, an MCU covers 16 x 16 pixels;
    // with 1 x 1 throughout, 8 x 8.
    for (int i = 0; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = i == 0 ? s.h_samp : 1;
        c.comp_info[i].v_samp_factor = i == 0 ? s.v_samp : 1;
    }
    // If both are given, libjpeg works out the interval from the rows and overrides the count of
    // MCUs, so a shape should set only one of them.
    c.restart_in_rows = s.restart_rows;
    c.restart_interval = static_cast<unsigned>(s.restart_mcus);
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    if (s.progressive) jpeg_simple_progression(&c);
    // Declared outside the branch because libjpeg keeps only the pointer, and the script must last
    // until the compression is finished.
    jpeg_scan_info scans[4];
    if (s.one_component_a_scan) {
        for (int i = 0; i < c.num_components; ++i) {
            // One component, coefficients 0 to 63 in full precision: an ordinary sequential scan,
            // only not interleaved with the other components.
            scans[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
        }
        c.scan_info = scans;
        c.num_scans = c.num_components;
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(s.width) * c.input_components);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < s.width; ++x) {
            for (int k = 0; k < c.input_components; ++k) {
                row[static_cast<std::size_t>(x) * c.input_components + k] = sample(x, y, k);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Only now do out and size describe the complete file; before this call they may still refer
    // to an earlier, smaller buffer.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes file(out, out + size);
    // The buffer came from libjpeg's malloc and is not released by destroying the compressor.
    std::free(out);
    return file;
}

// TurboJPEG's BGR rows, top-down, as the reader decodes on one thread.
Bytes whole_decode(const Bytes& file, int width, int height) {
    Bytes pixels(static_cast<std::size_t>(3) * width * height);
    tjhandle handle = tjInitDecompress();
    // The pitch of 0 means rows packed at 3 * width bytes, the layout that strips() uses too, so
    // the two buffers can be compared directly. A warning counts as a failure here, so a damaged
    // file cannot quietly serve as the reference.
    const int failed = tjDecompress2(handle, file.data(), file.size(), pixels.data(), width, 0, height,
                                     TJPF_BGR, TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    // An ASSERT would not compile in a function that returns a value, so after a failure the
    // caller still goes on with the pixels as they are.
    EXPECT_EQ(failed, 0);
    return pixels;
}

// The strips' rows, top-down, or bottom-up in the buffer when asked.
bool strips(const Bytes& file, int width, int height, const std::vector<std::int32_t>& starts,
            int threads, Bytes* pixels, bool bottom_up = false) {
    const std::ptrdiff_t pitch = 3 * static_cast<std::ptrdiff_t>(width);
    // Clearing the buffer on every call keeps a row that no strip wrote from passing on pixels
    // left by the call before.
    pixels->assign(static_cast<std::size_t>(pitch) * height, 0);
    // Bottom-up, the picture's top row is the last in memory and the pitch is negative. At 37 x 29
    // the pitch is 111 bytes, so the top row starts at byte 3108 and each next row lies 111 bytes
    // lower.
    std::uint8_t* top = bottom_up ? pixels->data() + (height - 1) * pitch : pixels->data();
    return formats::decode_jpeg_strips(file.data(), file.size(), width, height, top,
                                       bottom_up ? -pitch : pitch, starts.data(), starts.size(),
                                       threads);
}

Bytes flipped(const Bytes& pixels, int width, int height) {
    const std::size_t pitch = 3 * static_cast<std::size_t>(width);
    Bytes out(pixels.size());
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + y * pitch, pixels.data() + (height - 1 - y) * pitch, pitch);
    }
    return out;
}

// The first row where two decodes differ, or -1.
int first_differing_row(const Bytes& a, const Bytes& b, int width) {
    // Both buffers must have the same size, as only the length of the first bounds the loop.
    // Comparing row by row lets a failure name the row, which can then be held against the cut.
    const std::size_t pitch = 3 * static_cast<std::size_t>(width);
    for (std::size_t y = 0; y * pitch < a.size(); ++y) {
        if (std::memcmp(a.data() + y * pitch, b.data() + y * pitch, pitch) != 0) return static_cast<int>(y);
    }
    return -1;
}

TEST(JpegStrips, EveryCutGivesTheWholeDecodesPixels) {
    const Shape shapes[] = {
        {"4:4:4", 37, 29},
        {"4:2:2", 45, 33, Colours::ycc, 2, 1},
        {"4:2:0", 33, 47, Colours::ycc, 2, 2},
        {"4:2:0 on whole blocks", 64, 64, Colours::ycc, 2, 2},
        {"4:4:0", 31, 40, Colours::ycc, 1, 2},
        {"4:1:1", 50, 21, Colours::ycc, 4, 1},
        {"4:1:0, MCU rows of 32", 40, 70, Colours::ycc, 4, 2},
        {"grey", 23, 35, Colours::grey},
        // Rows output two or three at a time, each set from one row of
        // blocks without its neighbours' rows.
        {"grey sampled 1 x 2", 23, 35, Colours::grey, 1, 2},
        {"grey sampled 1 x 3", 21, 50, Colours::grey, 1, 3},
        {"4:4:0 in thirds", 26, 53, Colours::ycc, 1, 3},
        {"RGB", 19, 26, Colours::rgb},
        {"4:2:0, a restart every MCU row", 40, 50, Colours::ycc, 2, 2, 1},
        {"4:2:0, a restart every 3 MCUs", 41, 37, Colours::ycc, 2, 2, 0, 3},
        {"4:2:0, one column", 1, 45, Colours::ycc, 2, 2},
        {"4:2:0, one row", 30, 1, Colours::ycc, 2, 2},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        const Bytes file = make_jpeg(s);
        const Bytes want = whole_decode(file, s.width, s.height);
        Bytes got;
        // The picture as a single strip comes first, so that a fault in plain decoding shows up
        // before any cut is involved.
        ASSERT_TRUE(strips(file, s.width, s.height, {0}, 1, &got));
        ASSERT_EQ(first_differing_row(got, want, s.width), -1);
        // Two strips cut at every row, so every row of an MCU row starts one;
        // three, the middle one of 1 to 17 rows: on three threads, a strip
        // each, and on two, where the thread done with the first strip most
        // often skips the second, taken, from wherever the first ended.
        for (std::int32_t cut = 1; cut < s.height; ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ASSERT_TRUE(strips(file, s.width, s.height, {0, cut}, 2, &got));
            ASSERT_EQ(first_differing_row(got, want, s.width), -1);
            // The heights lie on and around 8 and 16, the MCU row heights for vertical sampling of
            // 1 and 2.
            for (const std::int32_t rows : {1, 7, 8, 9, 16, 17}) {
                // The third strip must keep at least one row. With 29 rows and a cut at 20, a
                // middle strip of 8 rows leaves one row, while 9 would leave none and is skipped.
                if (cut + rows >= s.height) continue;
                for (const int threads : {3, 2}) {
                    ASSERT_TRUE(strips(file, s.width, s.height, {0, cut, cut + rows}, threads, &got));
                    ASSERT_EQ(first_differing_row(got, want, s.width), -1)
                        << rows << " rows on " << threads << " threads";
                }
            }
        }
        // Bottom-up rows, the reader's layout, with a strip a row: on one
        // thread, which decodes them all in turn, and on eight, which take
        // them as they come and skip those already taken.
        std::vector<std::int32_t> every_row;
        for (std::int32_t y = 0; y < s.height && every_row.size() < formats::kMostJpegStrips; ++y) {
            every_row.push_back(y);
        }
        // A picture with more rows than strips are allowed leaves the list short, and this part is
        // then passed over.
        if (every_row.size() == static_cast<std::size_t>(s.height)) {
            for (const int threads : {1, 8}) {
                ASSERT_TRUE(strips(file, s.width, s.height, every_row, threads, &got, true));
                EXPECT_EQ(first_differing_row(flipped(got, s.width, s.height), want, s.width), -1)
                    << threads << " threads";
            }
        }
    }
}

TEST(JpegStrips, StartsOnMcuRowsAboutFourAThread) {
    struct Case {
        std::int32_t width, height, threads;
        std::size_t strips;
    };
    // The counts follow the picture as well as the threads offered: 2560 x 1600 gets 12 strips,
    // four for each of three threads, though 15 are offered. A picture of 1000 x 1000 stays whole,
    // and so does any picture here with one thread or none.
    const Case cases[] = {
        {8000, 6000, 15, 60}, {8000, 6000, 1, 1},  {8000, 6000, 100, formats::kMostJpegStrips},
        {4096, 4096, 15, 60}, {2560, 1600, 15, 12}, {1000, 1000, 15, 1},
        {8000, 6000, 0, 1},
        // Three threads' worth of pixels in 40 rows: strips of 16 rows.
        {100000, 40, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on " +
                     std::to_string(c.threads));
        // The function is not told the array's length, so the array must have room for the largest
        // number of strips.
        std::int32_t starts[formats::kMostJpegStrips];
        const std::size_t n = formats::jpeg_strip_starts(c.width, c.height, c.threads, starts);
        ASSERT_EQ(n, c.strips);
        EXPECT_EQ(starts[0], 0);
        for (std::size_t k = 1; k < n; ++k) {
            // The function knows only size and threads, not the chroma subsampling, so its starts
            // are multiples of 16 whatever the file holds. For 40 rows in three strips they are 0,
            // 16 and 32, the last strip having 8 rows.
            EXPECT_EQ(starts[k] % 16, 0);
            EXPECT_GT(starts[k], starts[k - 1]);
            EXPECT_LT(starts[k], c.height);
        }
    }
}

TEST(JpegStrips, FilesNotSplitAreLeftToTheWholeDecode) {
    const Shape shapes[] = {
        {"progressive", 40, 40, Colours::ycc, 2, 2, 0, 0, true},
        {"arithmetic coding", 40, 40, Colours::ycc, 2, 2, 0, 0, false, true},
        {"a scan per component", 40, 40, Colours::ycc, 1, 1, 0, 0, false, false, true},
        {"CMYK", 40, 40, Colours::cmyk},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        Bytes got;
        // Cutting 40 rows at 16 is valid in itself, so a refusal here comes from how the file is
        // coded.
        EXPECT_FALSE(strips(make_jpeg(s), s.width, s.height, {0, 16}, 2, &got));
    }
    const Bytes plain = make_jpeg({"4:2:0", 40, 40, Colours::ycc, 2, 2});
    Bytes got;
    // This call must succeed first: each refusal below then differs from it in just one argument.
    EXPECT_TRUE(strips(plain, 40, 40, {0, 16}, 2, &got));
    EXPECT_FALSE(strips(plain, 40, 39, {0, 16}, 2, &got)) << "another size than the file's";
    EXPECT_FALSE(strips(plain, 40, 40, {0, 16, 16}, 2, &got)) << "an empty strip";
    EXPECT_FALSE(strips(plain, 40, 40, {8, 16}, 2, &got)) << "rows above the first strip";
    EXPECT_FALSE(strips(plain, 40, 40, {0, 40}, 2, &got)) << "a strip below the picture";
}

TEST(JpegStrips, DamagedFilesReadAlikeOnAnyThreadCount) {
    // Large enough for three threads, in twelve strips.
    const Shape shape{"4:2:0", 2560, 1600, Colours::ycc, 2, 2};
    const Bytes good = make_jpeg(shape);
    std::int32_t starts[formats::kMostJpegStrips];
    const std::size_t n = formats::jpeg_strip_starts(shape.width, shape.height, 15, starts);
    ASSERT_EQ(n, 12u);
    Bytes got;
    // Two pointers in braces select the vector's range constructor, so this passes all n starts.
    ASSERT_TRUE(strips(good, shape.width, shape.height, {starts, starts + n}, 15, &got));
    ASSERT_EQ(first_differing_row(got, whole_decode(good, shape.width, shape.height), shape.width), -1);

    const auto cut = [&](std::size_t keep) { return Bytes(good.begin(), good.begin() + keep); };
    Bytes flipped_bits = good;
    for (std::size_t at = good.size() * 3 / 5; at < good.size() * 3 / 5 + 64; ++at) {
        // Bytes equal to 0xFF and those right after one are left alone, so the markers and stuffed
        // zeros already in the data survive and the damage falls on the coded bits.
        if (flipped_bits[at] != 0xFF && flipped_bits[at - 1] != 0xFF) flipped_bits[at] ^= 0x5A;
    }
    Bytes stray_marker = good;
    // This is the marker RST3, put into a file that was made without restart intervals.
    const std::uint8_t restart[] = {0xFF, 0xD3};
    stray_marker.insert(stray_marker.begin() + static_cast<std::ptrdiff_t>(good.size() / 3), restart,
                        restart + 2);
    Bytes trailing = good;
    trailing.insert(trailing.end(), 100, 0x42);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"whole", good},
        {"cut in half", cut(good.size() / 2)},
        {"cut in its last strip", cut(good.size() * 9 / 10)},
        {"without its end marker", cut(good.size() - 2)},
        {"bits flipped in the second strip", flipped_bits},
        {"a stray restart marker", stray_marker},
        {"bytes after the end marker", trailing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first_message;
        Picture first;
        bool first_ok = false;
        // One thread must stay first in this list, since its result is what the other counts are
        // compared with.
        for (const std::int32_t threads : {1, 2, 3, 15}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ReadLimits limits;
            limits.decode_threads = threads;
            Picture picture;
            std::string message;
            const bool ok = decode_picture(c.file.data(), c.file.size(), "in", limits, &picture, &message);
            // A read that succeeds leaves no message, and one that fails always gives a reason.
            EXPECT_EQ(ok, message.empty()) << message;
            if (threads == 1) {
                first_ok = ok;
                first_message = message;
                first = std::move(picture);
                continue;
            }
            EXPECT_EQ(ok, first_ok);
            EXPECT_EQ(message, first_message);
            if (ok && first_ok) {
                ASSERT_EQ(picture.height, first.height);
                // The comparison covers whole strides, so any bytes between the last pixel and the
                // end of a row must agree too.
                EXPECT_EQ(std::memcmp(picture.pixels.get(), first.pixels.get(),
                                      static_cast<std::size_t>(picture.height) * picture.stride),
                          0);
            }
        }
        // Only the three shortened files have to fail. The others may be read or refused, as long
        // as every thread count gives the same answer.
        if (c.file.size() < good.size()) {
            EXPECT_FALSE(first_ok);
            EXPECT_NE(first_message.find("JPEG data cannot be decoded"), std::string::npos) << first_message;
        }
    }
}

// An EXIF segment holding one orientation, put after the file's start.
Bytes with_orientation(const Bytes& jpeg, std::uint8_t orientation) {
    // The length 34 counts itself and all that follows, 36 bytes less the two of the marker. After
    // "Exif" comes a little-endian TIFF header whose directory, at offset 8, has one entry: tag
    // 0x0112, a single 16-bit value padded to four bytes. The last four zeros say that no other
    // directory follows.
    const std::uint8_t exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0,
                                 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0,
                                 0, 0, 0, 0};
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), exif, exif + sizeof exif);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(JpegStrips, TurnedPicturesAlikeOnAnyThreadCount) {
    // Wider than tall, odd sizes, three threads' worth of pixels: every
    // orientation's steps, on one band and on three.
    const Shape shape{"4:2:0", 2101, 1601, Colours::ycc, 2, 2};
    const Bytes plain = make_jpeg(shape);
    const Bytes stored = whole_decode(plain, shape.width, shape.height);
    const int w = shape.width;
    const int h = shape.height;
    for (std::uint8_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Bytes file = with_orientation(plain, orientation);
        Picture one;
        std::string message;
        ASSERT_TRUE(decode_picture(file.data(), file.size(), "in", ReadLimits{}, &one, &message)) << message;
        // Orientations 5 to 8 involve a quarter turn, so width and height change places.
        const bool swapped = orientation >= 5;
        ASSERT_EQ(one.width, swapped ? h : w);
        ASSERT_EQ(one.height, swapped ? w : h);
        // Upright (x, y) shows stored (sx, sy), as EXIF defines the eight.
        for (int y = 0; y < one.height; ++y) {
            // Decoded pictures are stored bottom-up, so upright row y is found counting from the
            // end.
            const std::uint8_t* row = one.pixels.get() + static_cast<std::size_t>(one.height - 1 - y) * one.stride;
            for (int x = 0; x < one.width; ++x) {
                // Indexed by orientation, with an unused 0 in front. For orientation 6, upright
                // (0, 0) takes stored column 0 and row h - 1 = 1600: the stored bottom left corner
                // becomes the top left. Entries for the other orientations may lie outside the
                // picture, but only the chosen one is used.
                const int sx[9] = {0, x, w - 1 - x, w - 1 - x, x, y, y, w - 1 - y, w - 1 - y};
                const int sy[9] = {0, y, y, h - 1 - y, h - 1 - y, x, h - 1 - x, h - 1 - x, x};
                const std::uint8_t* want =
                    stored.data() + 3 * (static_cast<std::size_t>(sy[orientation]) * w + sx[orientation]);
                ASSERT_EQ(std::memcmp(row + 3 * x, want, 3), 0) << x << ", " << y;
            }
        }
        for (const std::int32_t threads : {2, 15}) {
            ReadLimits limits;
            limits.decode_threads = threads;
            Picture many;
            ASSERT_TRUE(decode_picture(file.data(), file.size(), "in", limits, &many, &message)) << message;
            ASSERT_EQ(many.height, one.height);
            EXPECT_EQ(std::memcmp(many.pixels.get(), one.pixels.get(),
                                  static_cast<std::size_t>(one.height) * one.stride),
                      0)
                << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace posterink
