/*
 * Runs load_bmp24 and save_bmp24 on real files in a temporary directory and checks the returned
 * values, the exact text on stderr and, for loading, the heap counters. Input files are built in
 * memory, altered byte by byte where needed, written out and loaded through load_bytes(); saved
 * files are read back and compared by offset. The load tests also pin down how far the loader got,
 * because width, height and stride start at kUnset and change once the headers are accepted. A
 * round trip joins both halves and shows what is dropped between them.
 */
#include "bmp/bmp24.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::BmpFields;
using testing::Bytes;
using testing::get_u16;
using testing::get_u32;
using testing::make_bmp;
using testing::pattern_pixels;
using testing::prefix;
using testing::with_dimensions;
using testing::with_format;
using testing::with_u32;

// What the outputs hold when the loader has not touched them.
constexpr std::int32_t kUnset = -7;

// Owns the loaded block, so it counts as live for as long as this object exists. The three numbers
// start at a value that no test file produces, which lets a test tell an untouched output from a
// written one.
struct Loaded {
    HeapPtr<std::uint8_t> pixels;
    std::int32_t width = kUnset;
    std::int32_t height = kUnset;
    std::int32_t stride = kUnset;
    std::string messages;
};

Loaded load(const char* path) {
    Loaded r;
    testing::StderrCapture capture;
    // The capture has to be open before the loader runs and is closed right after it, so messages
    // holds what this one call printed.
    r.pixels.reset(load_bmp24(path, &r.width, &r.height, &r.stride));
    r.messages = capture.finish();
    return r;
}

// Each call writes the same name in dir, so a loop over cases replaces the previous input file.
Loaded load_bytes(const testing::TempDir& dir, const Bytes& file) {
    const std::string path = dir.file("in.bmp");
    testing::write_file(path, file);
    return load(path.c_str());
}

// result is 1 when the file was written and 0 when opening or writing failed.
struct Saved {
    int result;
    std::string messages;
};

Saved save(const char* path, std::int32_t width, std::int32_t height, std::int32_t stride,
           const Bytes& pixels) {
    testing::StderrCapture capture;
    const int result = save_bmp24(path, width, height, stride, pixels.data());
    return {result, capture.finish()};
}

// Pattern pixels whose row padding is non-zero, so that padding must travel too.
Bytes padded_pattern(std::int32_t width, std::int32_t height, std::int32_t stride) {
    // The pattern must hold height rows of exactly stride bytes, or the loop below writes to the
    // wrong places. With width 5 and stride 16 it changes byte 15 of each row; with width 4 and
    // stride 12 there is no padding and it changes nothing.
    Bytes px = pattern_pixels(width, height, 9);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t i = 3 * width; i < stride; ++i) px[y * stride + i] = 0xA5;
    }
    return px;
}

TEST(BmpLoadRefusal, EachBadFileGivesItsOneMessage) {
    const Bytes good = make_bmp(3, 2);  // 54 + 2 * 12 bytes
    ASSERT_EQ(good.size(), 78u);
    const char* kFileHeader = "Error: read file header\n";
    const char* kInfoHeader = "Error: read info header\n";
    const char* kFormat = "Error: only 24-bit uncompressed BMP supported\n";
    const char* kDimensions = "Error: unsupported BMP dimensions\n";
    const char* kSeek = "Error: seek pixel data\n";
    const char* kPixels = "Error: read pixel data\n";
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
        bool sets_outputs;  // refused after the headers were accepted
        std::int32_t width, height, stride;
    };
    // The 53-byte file is one byte short of the 14 + 40 header bytes. 0x424D is stored low byte
    // first and so reads as MB. A width of 1 takes 4 bytes a row, so 2^29 rows make 2^31 bytes and
    // are refused, while one row fewer makes 2^31 - 4 and passes on to the pixel read. Width
    // 715827883 times 3 is 2^31 + 1, too large for a signed 32-bit row size. An offset of 200 gets
    // through the seek and fails in the read, whereas offsets from 2^31 up fail in the seek
    // itself.
    const std::vector<Case> cases = {
        {"empty file", {}, kFileHeader, false, 0, 0, 0},
        {"10 bytes", prefix(good, 10), kFileHeader, false, 0, 0, 0},
        {"14 bytes", prefix(good, 14), kInfoHeader, false, 0, 0, 0},
        {"30 bytes", prefix(good, 30), kInfoHeader, false, 0, 0, 0},
        {"53 bytes starting with BM", prefix(good, 53), kInfoHeader, false, 0, 0, 0},
        {"signature MB", with_format(0x424D, 24, 0), "Error: not a BMP file\n", false, 0, 0, 0},
        {"8-bit", with_format(0x4D42, 8, 0), kFormat, false, 0, 0, 0},
        {"32-bit", with_format(0x4D42, 32, 0), kFormat, false, 0, 0, 0},
        {"24-bit RLE", with_format(0x4D42, 24, 1), kFormat, false, 0, 0, 0},
        {"width 0", with_dimensions(0, 2), kDimensions, false, 0, 0, 0},
        {"negative width", with_dimensions(-3, 2), kDimensions, false, 0, 0, 0},
        {"negative height (top-down)", with_dimensions(3, -2), kDimensions, false, 0, 0, 0},
        {"height 0", with_dimensions(3, 0), kDimensions, false, 0, 0, 0},
        {"block of 2^31 bytes", with_dimensions(1, 1 << 29), kDimensions, false, 0, 0, 0},
        {"one row over 2^31 bytes", with_dimensions(715827883, 1), kDimensions, false, 0, 0, 0},
        {"largest dimensions", with_dimensions(INT32_MAX, INT32_MAX), kDimensions, false, 0, 0, 0},
        {"largest block, absent", with_dimensions(1, (1 << 29) - 1), kPixels, true, 1,
         (1 << 29) - 1, 4},
        {"pixel block one byte short", prefix(good, 77), kPixels, true, 3, 2, 12},
        {"offset beyond the end", with_u32(good, 10, 200), kPixels, true, 3, 2, 12},
        {"offset 2^31", with_u32(good, 10, 0x80000000u), kSeek, true, 3, 2, 12},
        {"offset 2^32 - 1", with_u32(good, 10, 0xFFFFFFFFu), kSeek, true, 3, 2, 12},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::reset_heap_counters();
        const Loaded r = load_bytes(dir, c.file);
        EXPECT_EQ(r.pixels.get(), nullptr);
        EXPECT_EQ(r.messages, c.message);
        // The result is null here, so a block still alive could only be one that the loader failed
        // to give back.
        EXPECT_EQ(testing::live_heap_blocks(), 0);
        // A file refused on its headers must leave the caller's variables alone. Later failures
        // come after the three outputs have been written, and they keep those values.
        if (c.sets_outputs) {
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
            EXPECT_EQ(r.stride, c.stride);
        } else {
            EXPECT_EQ(r.width, kUnset);
            EXPECT_EQ(r.height, kUnset);
            EXPECT_EQ(r.stride, kUnset);
        }
    }
}

TEST(BmpLoadRefusal, UnopenableInputNamesThePath) {
    testing::TempDir dir;
    const std::string missing = dir.file("absent.bmp");
    const Loaded absent = load(missing.c_str());
    EXPECT_EQ(absent.pixels.get(), nullptr);
    EXPECT_EQ(absent.messages, "Error: cannot open input " + missing + "\n");
    EXPECT_EQ(absent.width, kUnset);

    // A null path must be reported like a file that cannot be opened, with (null) in place of the
    // name.
    const Loaded null_path = load(nullptr);
    EXPECT_EQ(null_path.pixels.get(), nullptr);
    EXPECT_EQ(null_path.messages, "Error: cannot open input (null)\n");
    EXPECT_EQ(null_path.width, kUnset);
}

TEST(BmpLoadRefusal, NoMemoryForThePixelBlock) {
    testing::TempDir dir;
    const Bytes file = make_bmp(3, 2);
    // The file is complete, so the loader gets as far as asking for the pixel block. That single
    // request fails and is not repeated, and the outputs are already set, which puts them before
    // the allocation.
    testing::HeapFailure fail_first(1);
    const Loaded r = load_bytes(dir, file);
    EXPECT_EQ(r.pixels.get(), nullptr);
    EXPECT_EQ(r.messages, "Error: OOM reading BMP\n");
    EXPECT_EQ(testing::heap_requests(), 1);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.stride, 12);
}

// 20000 x 20000 passes the dimension check (1.2e9 bytes) but the file holds 6.
TEST(BmpLoadRefusal, HugeClaimInATinyFileReservesNothing) {
    BmpFields f;
    f.width = 20000;
    f.height = 20000;
    const Bytes file = make_bmp(f, Bytes(6, 1));
    ASSERT_EQ(file.size(), 60u);
    testing::TempDir dir;
    testing::reset_heap_counters();
    const Loaded r = load_bytes(dir, file);
    EXPECT_EQ(r.pixels.get(), nullptr);
    EXPECT_EQ(r.messages, "Error: read pixel data\n");
    // The message is the same as for any short pixel block, so the counter is what proves that the
    // shortage was noticed before memory was requested.
    EXPECT_EQ(testing::heap_requests(), 0);
    EXPECT_EQ(r.width, 20000);
    EXPECT_EQ(r.height, 20000);
    EXPECT_EQ(r.stride, 60000);
}

TEST(BmpLoad, ReadsThePixelBlockAsStored) {
    struct Case {
        std::int32_t width, height, stride;
        std::uint32_t info_size;
        std::int64_t off_bits;  // -1: straight after the headers
        std::size_t trailing;   // bytes after the pixel block
    };
    // With an info header of 108 or 124 bytes the pixels start at 122 or 138, so a loader that
    // assumed 54 would return the wrong bytes. The last case leaves a gap of 20 bytes and adds 7
    // after the pixels, which must be ignored.
    const Case cases[] = {
        {1, 1, 4, 40, -1, 0},  {4, 1, 12, 40, -1, 0},  {5, 2, 16, 108, -1, 0},
        {3, 2, 12, 124, -1, 0}, {2, 3, 8, 40, 54 + 20, 7},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " info " << c.info_size);
        const Bytes px = padded_pattern(c.width, c.height, c.stride);
        ASSERT_EQ(px.size(), static_cast<std::size_t>(c.height * c.stride));
        BmpFields f;
        f.width = c.width;
        f.height = c.height;
        f.info_size = c.info_size;
        f.off_bits = c.off_bits;
        Bytes file = make_bmp(f, px);
        // Whatever lies between the first 54 bytes and the pixels is skipped.
        for (std::size_t i = 54; i < file.size() - px.size(); ++i) file[i] = 0xEE;
        // Trailing bytes go in after the fill, because file.size() - px.size() is the start of the
        // pixels only while they end the file. In the last case the file grows from 74 + 24 = 98
        // to 105 bytes.
        file.insert(file.end(), c.trailing, 0x77);

        testing::reset_heap_counters();
        const Loaded r = load_bytes(dir, file);
        ASSERT_NE(r.pixels.get(), nullptr);
        EXPECT_EQ(r.messages, "");
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.stride, c.stride);
        EXPECT_EQ(testing::live_heap_blocks(), 1);
        // Padding of 0xA5 is part of the comparison, so the loader may neither clear nor skip it.
        EXPECT_EQ(Bytes(r.pixels.get(), r.pixels.get() + px.size()), px);
    }
}

// An offset of 50 makes the last four header bytes (biClrImportant, 0) the
// first pixel bytes, and the last four stored pixel bytes fall outside.
TEST(BmpLoad, OffsetInsideTheHeaderIsReadFromThere) {
    const Bytes px = pattern_pixels(2, 2, 3);  // 16 bytes
    BmpFields f;
    f.width = 2;
    f.height = 2;
    f.off_bits = 50;
    const Bytes file = make_bmp(f, px);
    // Confirms that the fixture stored the odd offset as given. The pixels themselves still begin
    // at byte 54, so reading 16 bytes from 50 ends at 66 of the 70 in the file.
    ASSERT_EQ(get_u32(file, 10), 50u);
    Bytes expected(4, 0);
    expected.insert(expected.end(), px.begin(), px.begin() + 12);

    testing::TempDir dir;
    const Loaded r = load_bytes(dir, file);
    ASSERT_NE(r.pixels.get(), nullptr);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(Bytes(r.pixels.get(), r.pixels.get() + 16), expected);
}

TEST(BmpSave, WritesTheFixedHeaderAndThePixels) {
    // 683 rows of 12288 bytes come to 8392704, which is 4096 bytes past 8 MiB, and 2048 rows come
    // to exactly three times 8 MiB. These sizes show whether the pieces join up without a lost or
    // repeated byte.
    struct Case {
        std::int32_t width, height, stride;
        std::uint32_t file_size, image_size;
    };
    // The large ones are written in slices of 8 MiB: one slice and a row
    // more, and exactly three.
    const Case cases[] = {{1, 1, 4, 58, 4},
                          {3, 2, 12, 78, 24},
                          {4096, 683, 12288, 54 + 8392704, 8392704},
                          {4096, 2048, 12288, 54 + 25165824, 25165824}};
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const Bytes px = padded_pattern(c.width, c.height, c.stride);
        const std::string path = dir.file("out.bmp");
        const Saved s = save(path.c_str(), c.width, c.height, c.stride, px);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.messages, "");

        const Bytes out = testing::read_file(path);
        // The size has to match before anything is indexed, since a shorter file would make the
        // reads below run past the end.
        ASSERT_EQ(out.size(), c.file_size);
        EXPECT_EQ(out[0], 'B');
        EXPECT_EQ(out[1], 'M');
        EXPECT_EQ(get_u32(out, 2), c.file_size);
        EXPECT_EQ(get_u32(out, 6), 0u);  // both reserved fields
        EXPECT_EQ(get_u32(out, 10), 54u);
        EXPECT_EQ(get_u32(out, 14), 40u);
        EXPECT_EQ(get_u32(out, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(get_u32(out, 22), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(get_u16(out, 26), 1u);
        EXPECT_EQ(get_u16(out, 28), 24u);
        EXPECT_EQ(get_u32(out, 30), 0u);
        EXPECT_EQ(get_u32(out, 34), c.image_size);
        // Covers the four fields at 38, 42, 46 and 50: both resolutions and both colour counts.
        for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(get_u32(out, at), 0u) << "offset " << at;
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), px);
    }
}

TEST(BmpSave, StrideIsTakenAsGiven) {
    // Two pixels need only 8 bytes a row, so a stride worked out again from the width would write
    // 24 pixel bytes and not 36. The header keeps width 2 while its two size fields follow the
    // stride.
    const Bytes px = pattern_pixels(4, 3, 5);  // 3 rows of 12 bytes for a 2-wide picture
    testing::TempDir dir;
    const std::string path = dir.file("wide.bmp");
    const Saved s = save(path.c_str(), 2, 3, 12, px);
    EXPECT_EQ(s.result, 1);
    const Bytes out = testing::read_file(path);
    ASSERT_EQ(out.size(), 54u + 36u);
    EXPECT_EQ(get_u32(out, 2), 90u);
    EXPECT_EQ(get_u32(out, 18), 2u);
    EXPECT_EQ(get_u32(out, 34), 36u);
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), px);
}

TEST(BmpSave, ReplacesALongerExistingFile) {
    testing::TempDir dir;
    const std::string path = dir.file("out.bmp");
    // Without truncation 942 old bytes would remain after the 58 new ones.
    testing::write_file(path, Bytes(1000, 0x33));
    EXPECT_EQ(save(path.c_str(), 1, 1, 4, Bytes{1, 2, 3, 0}).result, 1);
    EXPECT_EQ(testing::read_file(path).size(), 58u);
}

// The input carries a 124-byte info header, resolution fields, a gap before the
// pixels, non-zero row padding and trailing bytes; only the pixel block survives.
TEST(BmpRoundTrip, SavingWhatWasLoadedKeepsOnlyThePixelBlock) {
    const std::int32_t width = 5, height = 3, stride = 16;
    const Bytes px = padded_pattern(width, height, stride);
    BmpFields f;
    f.width = width;
    f.height = height;
    f.info_size = 124;
    f.off_bits = 14 + 124 + 12;
    Bytes file = make_bmp(f, px);
    // Stops at 150, where the pixels start, and begins at 54 so that the resolution fields at 38
    // and 42 keep their values.
    for (std::size_t i = 54; i < 150; ++i) file[i] = 0xEE;
    file.insert(file.end(), 9, 0x77);
    // The input must carry a non-zero resolution, otherwise the zero expected at the same offset
    // in the output would prove nothing.
    ASSERT_EQ(get_u32(file, 38), 2835u);

    testing::TempDir dir;
    const Loaded r = load_bytes(dir, file);
    ASSERT_NE(r.pixels.get(), nullptr);
    const Bytes loaded(r.pixels.get(), r.pixels.get() + height * stride);
    const std::string out_path = dir.file("out.bmp");
    ASSERT_EQ(save(out_path.c_str(), r.width, r.height, r.stride, loaded).result, 1);

    const Bytes out = testing::read_file(out_path);
    ASSERT_EQ(out.size(), 54u + 48u);
    EXPECT_EQ(get_u32(out, 10), 54u);
    EXPECT_EQ(get_u32(out, 14), 40u);
    EXPECT_EQ(get_u32(out, 38), 0u);
    EXPECT_EQ(get_u32(out, 42), 0u);
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), px);
}

TEST(BmpSaveFailure, UnopenableOutputNamesThePath) {
    testing::TempDir dir;
    // The directory in the path does not exist, so the file cannot be created, and the failed call
    // must not leave one behind.
    const std::string path = dir.file("missing/out.bmp");
    const Bytes px(4, 0);
    const Saved missing = save(path.c_str(), 1, 1, 4, px);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.messages, "Error: cannot open output " + path + "\n");
    EXPECT_FALSE(testing::file_exists(path));

    const Saved null_path = save(nullptr, 1, 1, 4, px);
    EXPECT_EQ(null_path.result, 0);
    EXPECT_EQ(null_path.messages, "Error: cannot open output (null)\n");
}

// A small file fails only when its buffer is flushed; a large one already in
// the write itself.
TEST(BmpSaveFailure, FullDiskIsAFailedPixelWrite) {
    // On Linux this device accepts being opened but reports a full disk when data reaches it.
    // Other systems may lack it, and then the test is skipped.
    if (!testing::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        std::int32_t width, height, stride;
    };
    const Case cases[] = {{1, 1, 4}, {200, 100, 600}, {4096, 683, 12288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const Saved s = save("/dev/full", c.width, c.height, c.stride,
                             pattern_pixels(c.width, c.height, 2));
        // For the 58-byte file the error may first appear when buffered data is flushed, so a
        // saver that ignored the outcome of that step would return 1 here.
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.messages, "Error: write pixel data\n");
    }
}

}  // namespace
}  // namespace posterink
