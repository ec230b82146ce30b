// The whole conversion, called in process so the test heap can fail requests.
#include "posterink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filters/edge_mask.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"
#include "support/test_files.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::get_u32;
using testing::HeapFailure;
using testing::live_heap_blocks;
using testing::read_file;
using testing::StderrCapture;
using testing::TempDir;
using testing::write_file;

// Runs whole conversions in process and judges them by result code, captured stderr text, output
// bytes and, in several tests, the count of heap blocks still live. A test writes its input into
// its own temporary folder, turns the path into wide characters and calls convert(), which pairs
// the result with the messages. For good input, expect_rendering_of() computes the outline mask
// again from the source file and demands dark levels under it and plain levels elsewhere. The heap
// counters are shared between tests, so those that depend on a fresh count reset them first.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Posterised levels are odd multiples of 16; darkened ones (v - 80, at least 0)
// are multiples of 32. The two sets do not meet, so each output byte tells
// whether its pixel lay under the outline mask.
const std::set<int> kPlainLevels = {16, 48, 80, 112, 144, 176, 208, 240};
// Eight plain levels fold into six dark ones: 16, 48 and 80 all become 0, 112 becomes 32, and 240
// becomes 160.
const std::set<int> kDarkLevels = {0, 32, 64, 96, 128, 160};

// The outcome of one conversion: its return code and the whole text it put on stderr, which is
// empty when nothing was reported.
struct Converted {
    int result;
    std::string messages;
};

// The capture has to be in place before PosterInk runs, and it is finished only afterwards, so the
// text holds this call's messages alone.
Converted convert(const wchar_t* in, const wchar_t* out) {
    StderrCapture capture;
    const int result = PosterInk(in, out);
    return {result, capture.finish()};
}

// The mask the outlines must follow: Sobel on the source picture's luma,
// dilated by one.
std::vector<std::uint8_t> outline_mask(const Bytes& file) {
    // In a BMP header the width stands at byte 18, the height at 22 and the offset of the pixels
    // at 10.
    const std::int32_t width = static_cast<std::int32_t>(get_u32(file, 18));
    const std::int32_t height = static_cast<std::int32_t>(get_u32(file, 22));
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> luma(plane), mask(plane);
    // Luma is taken in the file's own row order, so the mask has that order too and can be
    // compared with the output row by row without flipping.
    luma_plane(file.data() + get_u32(file, 10), luma.data(), width, height, testing::stride_of(width));
    // The 100 here and the 1 below must agree with what the conversion itself uses. If either
    // changes there alone, expect_rendering_of() counts mismatches along the outlines.
    sobel_edge_mask(luma.data(), mask.data(), width, height, 100);
    dilate_mask(mask.data(), width, height, 1);
    return mask;
}

// Checks the output's header and levels, and that the darkened pixels are
// exactly those under the source's outline mask.
void expect_rendering_of(const Bytes& input, const Bytes& output) {
    const std::int32_t width = static_cast<std::int32_t>(get_u32(input, 18));
    const std::int32_t height = static_cast<std::int32_t>(get_u32(input, 22));
    const std::int32_t stride = testing::stride_of(width);
    // An assertion rather than an expectation, as the loop below indexes the output by these
    // dimensions. A 2x3 picture has rows of 6 bytes padded to 8, so the file must hold 54 + 3 * 8
    // = 78 bytes.
    ASSERT_EQ(output.size(), 54u + static_cast<std::size_t>(height) * stride);
    EXPECT_EQ(get_u32(output, 10), 54u);
    EXPECT_EQ(static_cast<std::int32_t>(get_u32(output, 18)), width);
    EXPECT_EQ(static_cast<std::int32_t>(get_u32(output, 22)), height);
    const std::vector<std::uint8_t> mask = outline_mask(input);
    // Wrong bytes are counted and reported once, so a bad rendering gives one failure instead of
    // thousands.
    int mismatches = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &output[54 + static_cast<std::size_t>(y) * stride + 3 * x];
            // The mask has one entry per pixel, so all three channels of a pixel must come from
            // the same set. Padding at the end of a row is not looked at.
            const std::set<int>& levels = mask[static_cast<std::size_t>(y) * width + x] ? kDarkLevels : kPlainLevels;
            for (int c = 0; c < 3; ++c) mismatches += levels.count(p[c]) == 0;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The square needs room: at 16x16 it covers 5 to 11 both ways, at 5x4 it is the single pixel (2,
// 2), and at 1x1 or 2x3 there is none, which leaves plain ground.
Bytes edges_picture(std::int32_t width, std::int32_t height) {
    // A bright square on a dark, slightly noisy ground: outlines on its sides.
    Bytes px = testing::pattern_pixels(width, height, 3);
    const std::int32_t stride = testing::stride_of(width);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool inside = x > width / 4 && x < 3 * width / 4 && y > height / 4 && y < 3 * height / 4;
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = px[static_cast<std::size_t>(y) * stride + 3 * x + c];
                // The old byte supplies the noise for its own replacement: values run from 200 to
                // 207 inside the square and from 30 to 37 outside, so the noise stays far smaller
                // than the step at the sides.
                v = static_cast<std::uint8_t>((inside ? 200 : 30) + v % 8);
            }
        }
    }
    testing::BmpFields f;
    f.width = width;
    f.height = height;
    return testing::make_bmp(f, px);
}

TEST(PosterInk, RendersPicturesWithOutlinesWhereTheSourceHasEdges) {
    TempDir dir;
    const struct {
        std::int32_t width, height;
    } sizes[] = {{1, 1}, {2, 3}, {5, 4}, {31, 17}, {64, 48}};
    // The output name is the same for each size. The exact size check in expect_rendering_of()
    // would catch a longer picture's bytes left behind.
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const Bytes input = edges_picture(s.width, s.height);
        write_file(dir.file("in.bmp"), input);
        const Converted c = convert(wide(dir.file("in.bmp")).c_str(), wide(dir.file("out.bmp")).c_str());
        EXPECT_EQ(c.result, POSTERINK_SUCCESS);
        EXPECT_EQ(c.messages, "");
        expect_rendering_of(input, read_file(dir.file("out.bmp")));
    }
    // Checked once after all five conversions, so a block kept by any of them shows here.
    EXPECT_EQ(live_heap_blocks(), 0);
}

TEST(PosterInk, RendersTheBundledSample) {
    TempDir dir;
    const Bytes input = read_file(POSTERINK_SAMPLE_BMP);
    // The header fields are read from fixed offsets further on, so a sample that could not be read
    // has to end the test here.
    ASSERT_FALSE(input.empty());
    const Converted c = convert(wide(POSTERINK_SAMPLE_BMP).c_str(), wide(dir.file("out.bmp")).c_str());
    EXPECT_EQ(c.result, POSTERINK_SUCCESS);
    const Bytes output = read_file(dir.file("out.bmp"));
    expect_rendering_of(input, output);
    // Some of the photograph is outlined and some is not.
    const std::vector<std::uint8_t> mask = outline_mask(input);
    // Marked pixels hold 255 in the mask. The bounds below keep the check from passing on a
    // picture with no outlines, or with outlines over half of it or more.
    const auto marked = std::count(mask.begin(), mask.end(), 255);
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, static_cast<long>(mask.size()) / 2);
}

// This holds only if the source pixels are in memory before the output is opened for writing. The
// expected picture comes from the copy kept in `input`, since the file itself is replaced.
TEST(PosterInk, InputAndOutputMayBeTheSameFile) {
    TempDir dir;
    const Bytes input = edges_picture(16, 16);
    write_file(dir.file("same.bmp"), input);
    const std::wstring path = wide(dir.file("same.bmp"));
    EXPECT_EQ(convert(path.c_str(), path.c_str()).result, POSTERINK_SUCCESS);
    expect_rendering_of(input, read_file(dir.file("same.bmp")));
}

TEST(PosterInk, NonAsciiFileNamesOpen) {
    TempDir dir;
    const std::string in_utf8 = dir.file("caf\xc3\xa9 \xf0\x9f\x98\x80.bmp");
    const std::string out_utf8 = dir.file("r\xc3\xa9sultat \xf0\x9f\x8e\xa8.bmp");
    write_file(in_utf8, testing::make_bmp(8, 8));
    const std::wstring in = wide(dir.path()) + L"/caf\u00e9 \U0001F600.bmp";
    const std::wstring out = wide(dir.path()) + L"/r\u00e9sultat \U0001F3A8.bmp";
    EXPECT_EQ(convert(in.c_str(), out.c_str()).result, POSTERINK_SUCCESS);
    // Eight pixels make 24 bytes, already a multiple of four, so the rows carry no padding.
    EXPECT_EQ(read_file(out_utf8).size(), 54u + 8 * 24);
}

TEST(PosterInk, FailuresGiveOneMessageAndResultOne) {
    TempDir dir;
    write_file(dir.file("good.bmp"), testing::make_bmp(4, 4));
    // Ten bytes are fewer than the 14 of a BMP file header, so reading fails at the very first
    // step.
    write_file(dir.file("bad.bmp"), Bytes(10, 'B'));
    const std::wstring good = wide(dir.file("good.bmp"));
    const std::wstring bad = wide(dir.file("bad.bmp"));
    const std::wstring missing_dir_out = wide(dir.file("no/such/dir/out.bmp"));
    const std::wstring missing = wide(dir.file("none.bmp"));
    const std::wstring missing_control = wide(dir.file("a\nb\x1b.bmp"));
    const std::wstring out = wide(dir.file("out.bmp"));
    // The rows keep bare pointers into the wide strings above, so those strings must outlive the
    // table and stay unchanged.
    const struct {
        const char* what;
        const wchar_t* in;
        const wchar_t* out;
        std::string message;
    } cases[] = {
        {"refused input", bad.c_str(), out.c_str(), "Error: read file header\n"},
        {"missing input", missing.c_str(), out.c_str(),
         "Error: cannot open input " + dir.file("none.bmp") + "\n"},
        {"output in a missing folder", good.c_str(), missing_dir_out.c_str(),
         "Error: cannot open output " + dir.file("no/such/dir/out.bmp") + "\n"},
        // A name's control characters are shown escaped: the message stays one line.
        {"missing input with control characters", missing_control.c_str(), out.c_str(),
         "Error: cannot open input '" + dir.file("a\\nb\\x1b.bmp") + "'\n"},
        {"null input", nullptr, out.c_str(), "Error: cannot open input (null)\n"},
        {"null output", good.c_str(), nullptr, "Error: cannot open output (null)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so that the live count below speaks of this conversion alone.
        testing::reset_heap_counters();
        const Converted r = convert(c.in, c.out);
        EXPECT_EQ(r.result, POSTERINK_FAILURE);
        EXPECT_EQ(r.messages, c.message);
        EXPECT_EQ(live_heap_blocks(), 0);
    }
    // Four of the cases name this usable output but have a bad input: the output must not be
    // created before the input has been accepted.
    EXPECT_FALSE(testing::file_exists(dir.file("out.bmp")));
}

// A path holding a code unit that is no character (a lone surrogate) names
// no file: it is refused as a name that cannot be opened, and nothing is read
// or written under a stand-in for it such as "x?.bmp".
TEST(PosterInk, PathsThatAreNotTextOpenNothing) {
    TempDir dir;
    const Bytes victim = edges_picture(8, 8);
    // Windows allows no "?" in a name; elsewhere it is the stand-in to guard.
#ifndef _WIN32
    write_file(dir.file("x?.bmp"), victim);
#endif
    write_file(dir.file("in.bmp"), testing::make_bmp(4, 4));
    const std::wstring in = wide(dir.file("in.bmp"));
    const std::wstring out = wide(dir.file("out.bmp"));
    // 0xD800 is the first half of a surrogate pair, and the full stop after it is no second half,
    // so the name has no valid UTF-8 form.
    const std::wstring lone = wide(dir.path()) + L"/x" + static_cast<wchar_t>(0xD800) + L".bmp";
    const std::string shown = "'" + dir.file("x\\ud800.bmp") + "'";
    const struct {
        const wchar_t* in;
        const wchar_t* out;
        std::string message;
    } cases[] = {
        {in.c_str(), lone.c_str(), "Error: cannot open output " + shown + "\n"},
        {lone.c_str(), out.c_str(), "Error: cannot open input " + shown + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        testing::reset_heap_counters();
        const Converted r = convert(c.in, c.out);
        EXPECT_EQ(r.result, POSTERINK_FAILURE);
        EXPECT_EQ(r.messages, c.message);
        EXPECT_EQ(live_heap_blocks(), 0);
        // The folder is listed in full, because a file written under some unforeseen substitute
        // name would escape a check for particular names.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.insert(entry.path().filename().u8string());
        }
#ifndef _WIN32
        EXPECT_EQ(names, (std::set<std::string>{"in.bmp", "x?.bmp"}));
        EXPECT_EQ(read_file(dir.file("x?.bmp")), victim);
#else
        EXPECT_EQ(names, (std::set<std::string>{"in.bmp"}));
#endif
    }
}

TEST(PosterInk, EveryHeapRequestCanFailWithoutLeaks) {
    TempDir dir;
    const Bytes input = edges_picture(12, 10);
    write_file(dir.file("in.bmp"), input);
    const std::wstring in = wide(dir.file("in.bmp"));
    const std::wstring out = wide(dir.file("out.bmp"));

    // A run without failures fixes the number of requests. The table below names them by position,
    // so a request added or moved in the library means that both the count and the table must
    // change.
    testing::reset_heap_counters();
    ASSERT_EQ(convert(in.c_str(), out.c_str()).result, POSTERINK_SUCCESS);
    const Bytes normal = read_file(dir.file("out.bmp"));
    // Input path, source, smoothed raster, weight table, luma, mask,
    // dilation scratch, output path: in that order.
    ASSERT_EQ(testing::heap_requests(), 8);

    // Requests 1 and 8 are the path copies, whose loss reads like a null path. Request 7 is the
    // one the conversion can do without.
    const struct {
        int request;
        const char* message;
        int result;
    } cases[] = {
        {1, "Error: cannot open input (null)\n", POSTERINK_FAILURE},
        {2, "Error: OOM reading BMP\n", POSTERINK_FAILURE},
        {3, "Error: OOM in smoothing\n", POSTERINK_FAILURE},
        {4, "Error: OOM in smoothing\n", POSTERINK_FAILURE},
        {5, "Error: OOM in edges\n", POSTERINK_FAILURE},
        {6, "Error: OOM in edges\n", POSTERINK_FAILURE},
        {7, "", POSTERINK_SUCCESS},
        {8, "Error: cannot open output (null)\n", POSTERINK_FAILURE},
    };
    Bytes undilated;
    for (const auto& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        // The last run's output must go first, or the file read back for request 7 could be an
        // older one.
        std::remove(dir.file("out.bmp").c_str());
        // Lives for one pass of the loop, so a failure set for one case does not reach the next.
        HeapFailure fail(c.request);
        const Converted r = convert(in.c_str(), out.c_str());
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.messages, c.message);
        EXPECT_EQ(live_heap_blocks(), 0);
        if (r.result == POSTERINK_SUCCESS) undilated = read_file(dir.file("out.bmp"));
    }
    // Without its scratch plane the outlines stay thin but the picture is
    // still written.
    ASSERT_EQ(undilated.size(), normal.size());
    // Same size but other bytes: the square in the input has sides whose outlines dilation would
    // have widened.
    EXPECT_NE(undilated, normal);
}

}  // namespace
}  // namespace posterink
