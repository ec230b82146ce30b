// The fast smoothing on every instruction set path, byte for byte against the
// plain reference form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bmp/bmp24.h"
#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/block_layout.h"
#include "filters/bilateral/posterized.h"
#include "filters/bilateral/tables.h"
#include "filters/tone.h"
#include "image/heap.h"
#include "support/bmp_fixture.h"
#include "support/failing_heap.h"

namespace posterink {

// Failure messages name the path rather than its bytes.
void PrintTo(BilateralPath path, std::ostream* os) { *os << bilateral_path_name(path); }

namespace {

using testing::Bytes;
using testing::flat_pixels;
using testing::pattern_pixels;
using testing::stride_of;

// Tests fill this by position as {radius, sigma_space, sigma_color}, so the order of the fields
// matters. An empty {} keeps the defaults, whose radius of 3 gives a window 7 pixels wide and
// high.
struct Params {
    std::int32_t radius = 3;
    double sigma_space = 3.0;
    double sigma_color = 30.0;
};

// Takes height * stride bytes, row padding included, so comparisons cover whole blocks. A null
// block gives an empty vector, which means that callers must check for null themselves before
// comparing two copies.
Bytes copy_of(const std::uint8_t* block, std::int32_t height, std::int32_t stride) {
    if (block == nullptr) return {};
    return Bytes(block, block + static_cast<std::size_t>(height) * stride);
}

// A ramp on the left half, which the certified pass decides, and noise on
// the right, which leaves it pixels to hand to the exact kernel.
Bytes ramp_and_noise(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    // The noise fills the whole picture first, and the loop then overwrites the left part. With an
    // odd width the middle column stays noise: for w = 5, columns 0 and 1 become ramp and 2 to 4
    // keep the pattern.
    Bytes px = pattern_pixels(w, h, seed);
    const std::int32_t stride = stride_of(w);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w / 2; ++x) {
            for (std::int32_t c = 0; c < 3; ++c) {
                // Neighbours differ by 1 across and 2 down, and the channels are 40 apart: x = 10,
                // y = 20, c = 2 gives 10 + 40 + 80 = 130. Sums from 256 up wrap to 0, which puts a
                // sharp edge into the ramp of a wide picture.
                px[static_cast<std::size_t>(y) * stride + 3 * x + c] =
                    static_cast<std::uint8_t>((x + 2 * y + 40 * c) % 256);
            }
        }
    }
    return px;
}

// The parameter is the instruction set path under test, and every TEST_P body below runs once for
// each path it is instantiated with.
class BilateralFast : public ::testing::TestWithParam<BilateralPath> {
protected:
    // A skip raised in SetUp keeps the test body from running, so a path the support check rejects
    // is never called.
    void SetUp() override {
        if (!bilateral_path_supported(GetParam())) {
            GTEST_SKIP() << "this processor or build lacks the "
                         << bilateral_path_name(GetParam()) << " path";
        }
    }

    // Fast and reference results of one picture, whole blocks with padding.
    ::testing::AssertionResult same_as_reference(const Bytes& px, std::int32_t w,
                                                 std::int32_t h, std::int32_t stride,
                                                 const Params& p = {}) {
        // The input is kept aside so that a write into it by either function shows up as a
        // difference afterwards.
        const Bytes before = px;
        const HeapPtr<std::uint8_t> fast(bilateral_smooth_with(
            GetParam(), px.data(), w, h, stride, p.radius, p.sigma_space, p.sigma_color));
        const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
            px.data(), w, h, stride, p.radius, p.sigma_space, p.sigma_color));
        const std::string what = std::to_string(w) + "x" + std::to_string(h) + " radius " +
                                 std::to_string(p.radius) + " sigmas " +
                                 std::to_string(p.sigma_space) + ", " +
                                 std::to_string(p.sigma_color);
        // This has to come before the comparison. Two null results would both turn into empty
        // copies, the loop would not run, and the check would report success.
        if (!fast || !plain) return ::testing::AssertionFailure() << what << ": no result";
        if (px != before) return ::testing::AssertionFailure() << what << ": input modified";
        const Bytes a = copy_of(fast.get(), h, stride);
        const Bytes b = copy_of(plain.get(), h, stride);
        // Both copies hold h * stride bytes, so one index serves both, and a difference in the
        // padding counts as a failure too.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                // Turns the byte offset back into a position. With a stride of 120, offset 245 is
                // row 2, column 5, reported as byte 2 of pixel (1, 2). A reported x of w or more
                // means that the difference lies in the padding.
                const auto row = static_cast<std::int32_t>(i / stride);
                const auto col = static_cast<std::int32_t>(i % stride);
                return ::testing::AssertionFailure()
                       << what << ": byte " << col % 3 << " of pixel (" << col / 3 << ", "
                       << row << ") is " << int{a[i]} << ", reference " << int{b[i]};
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult same_as_reference(const Bytes& px, std::int32_t w,
                                                 std::int32_t h, const Params& p = {}) {
        // For pictures whose rows have the fixture's usual stride. Pictures with any other padding
        // must use the overload that takes the stride.
        return same_as_reference(px, w, h, stride_of(w), p);
    }
};

// With radius 3 a pixel has its whole window inside the picture only from 7 columns and 7 rows up.
// These sizes therefore run from pictures that are all border to ones with an interior of 11 by 3.
// The seed w * 31 + h differs for each size because h stays below 31.
TEST_P(BilateralFast, RandomPicturesOfEverySmallSize) {
    for (std::int32_t h = 1; h <= 9; ++h) {
        for (std::int32_t w = 1; w <= 17; ++w) {
            EXPECT_TRUE(same_as_reference(pattern_pixels(w, h, w * 31 + h), w, h));
        }
    }
}

// Interiors from one vector block to several, with a partial block at the end.
TEST_P(BilateralFast, RandomPicturesWideEnoughForVectorBlocks) {
    // Radius 3 leaves w - 6 interior columns, so widths 22, 23, 38 and 39 give 16, 17, 32 and 33:
    // a multiple of 16 and one column more. The height of 5 leaves no interior row at all, while 7
    // leaves exactly one.
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
        {67, 41}, {1023, 5}, {1023, 8}, {129, 9}, {22, 7}, {23, 7}, {38, 7}, {39, 8}};
    for (const auto& [w, h] : sizes) {
        EXPECT_TRUE(same_as_reference(pattern_pixels(w, h, w + h), w, h));
    }
    // Interiors of 12 to 42 columns in a single interior row, which covers every remainder modulo
    // 16.
    for (std::int32_t w = 18; w <= 48; ++w) {
        EXPECT_TRUE(same_as_reference(pattern_pixels(w, 7, w), w, 7));
    }
}

// Rows longer than their pixels: the padding must be neither read nor left stale.
TEST_P(BilateralFast, WideRowPadding) {
    const std::int32_t w = 37;
    const std::int32_t h = 11;
    // 111 bytes of pixels and 9 of padding make 120 bytes a row.
    const std::int32_t stride = 3 * w + 9;
    Bytes px(static_cast<std::size_t>(h) * stride, 0xEE);
    const Bytes pattern = pattern_pixels(w, h, 5);
    for (std::int32_t y = 0; y < h; ++y) {
        // Source and destination rows have different strides, so the pixels are copied row by row
        // and the last 9 bytes of each row keep 0xEE.
        for (std::int32_t i = 0; i < 3 * w; ++i) px[y * stride + i] = pattern[y * stride_of(w) + i];
    }
    EXPECT_TRUE(same_as_reference(px, w, h, stride));
}

TEST_P(BilateralFast, ParticularPictures) {
    const std::int32_t w = 45;
    const std::int32_t h = 23;
    const std::int32_t stride = stride_of(w);

    // No neighbour differs from the centre here, so the colour term favours none of them.
    EXPECT_TRUE(same_as_reference(flat_pixels(w, h, 10, 200, 77), w, h)) << "flat";

    Bytes halves = flat_pixels(w, h, 0, 0, 0);
    Bytes diagonal = flat_pixels(w, h, 0, 0, 0);
    Bytes extremes = flat_pixels(w, h, 0, 0, 0);
    Bytes noise = flat_pixels(w, h, 0, 0, 0);
    Bytes ramp = flat_pixels(w, h, 0, 0, 0);
    std::uint32_t state = 777;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t c = 0; c < 3; ++c) {
                const std::size_t at = static_cast<std::size_t>(y) * stride + 3 * x + c;
                // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every
                // platform. It advances once per byte, and both extremes and noise draw on it.
                state = state * 1664525u + 1013904223u;
                halves[at] = x >= w / 2 ? 255 : 0;
                // The edge moves one column per row. As the picture is wider than it is high,
                // every row has both colours: row 22 is black up to x = 22 and white from 23 on.
                diagonal[at] = x > y ? 255 : 0;
                // The high bits are used because the low bits of such a generator repeat after
                // short periods. The first state is 2307240148, whose top bit is set, so the first
                // byte is 255.
                extremes[at] = (state >> 31) != 0 ? 255 : 0;
                // Values stay within 125 to 131. For the first state, state >> 24 is 137, 137 % 7
                // is 4, and the byte is 129.
                noise[at] = static_cast<std::uint8_t>(125 + (state >> 24) % 7);
                // Steeper than a gentle gradient and with a wrap inside: the last pixel's third
                // channel is 220 + 66 + 80 = 366, stored as 110.
                ramp[at] = static_cast<std::uint8_t>((x * 5 + y * 3 + c * 40) % 256);
            }
        }
    }
    EXPECT_TRUE(same_as_reference(halves, w, h)) << "black against white";
    EXPECT_TRUE(same_as_reference(diagonal, w, h)) << "diagonal edge";
    EXPECT_TRUE(same_as_reference(extremes, w, h)) << "only 0 and 255";
    EXPECT_TRUE(same_as_reference(noise, w, h)) << "low noise";
    EXPECT_TRUE(same_as_reference(ramp, w, h)) << "ramps";
}

TEST_P(BilateralFast, BundledSample) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t stride = 0;
    const HeapPtr<std::uint8_t> sample(load_bmp24(POSTERINK_SAMPLE_BMP, &w, &h, &stride));
    // An assertion rather than an expectation, because the size and the pixels used below mean
    // nothing if loading failed.
    ASSERT_TRUE(sample);
    const Bytes px = copy_of(sample.get(), h, stride);
    EXPECT_TRUE(same_as_reference(px, w, h, stride));
}

// Other windows and sigmas, including those whose weights vanish (colour sigma
// 0 makes the centre weight NaN, so every pixel is copied) or underflow.
TEST_P(BilateralFast, OtherParameters) {
    // Radius 0 leaves the pixel alone in its window, and -1 checks that both forms treat a
    // negative radius alike. A colour sigma of 1e6 makes all colour differences count almost the
    // same, so that distance decides.
    const std::vector<Params> params = {
        {0, 3.0, 30.0},  {1, 1.5, 12.0},  {2, 0.8, 50.0},  {5, 2.0, 20.0},  {-1, 3.0, 30.0},
        {3, 0.2, 30.0},  {3, 3.0, 0.0},   {3, 3.0, 0.05},  {3, 3.0, 1e6},   {3, 0.0, 30.0},
        {4, 3.0, 30.0},  {8, 4.0, 30.0},
    };
    for (const Params& p : params) {
        // Each parameter set meets a single pixel, a picture smaller than the windows of radius 4
        // and up, one with room for an interior at most radii, and one of only three rows.
        for (const auto& [w, h] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {1, 1}, {7, 7}, {40, 19}, {61, 3}}) {
            EXPECT_TRUE(same_as_reference(pattern_pixels(w, h, 3), w, h, p));
        }
    }
}

// Bands of rows computed one call each, into a raster full of stale bytes,
// make up the whole result: rows the window reaches above and below a band are
// read, never written, and each band asks for one block only.
TEST_P(BilateralFast, BandsOfRowsMakeUpTheWhole) {
    struct Case {
        std::int32_t w, h;
        Params p;
    };
    // Radius 15 needs 31 rows and radius 5 needs 11, more than the 17 and 9 rows of their
    // pictures, so there every window is cut off at the top or bottom.
    const std::vector<Case> cases = {
        {1, 1, {}},
        {1, 13, {}},
        {13, 1, {}},
        {40, 19, {}},
        {67, 13, {1, 1.5, 12.0}},
        {23, 11, {0, 3.0, 30.0}},
        {41, 17, {15, 4.0, 30.0}},
        {35, 9, {5, 2.0, 20.0}},
    };
    for (const Case& c : cases) {
        const std::int32_t stride = stride_of(c.w);
        const Bytes px = pattern_pixels(c.w, c.h, static_cast<std::uint32_t>(c.w * 7 + c.h));
        const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
            px.data(), c.w, c.h, stride, c.p.radius, c.p.sigma_space, c.p.sigma_color));
        ASSERT_TRUE(plain);
        const Bytes expected = copy_of(plain.get(), c.h, stride);
        for (std::int32_t bands : {1, 2, 3, 4, 7, c.h}) {
            // More bands than rows would make some of them empty. The entry c.h gives bands of a
            // single row each.
            if (bands > c.h) continue;
            // Any byte that no band writes stays 0xCD and shows up in the comparison with the
            // reference, padding included.
            Bytes out(expected.size(), 0xCD);
            for (std::int32_t b = 0; b < bands; ++b) {
                // Multiplying before dividing makes each band end where the next begins, with no
                // gap or overlap. For 13 rows in 4 bands the bounds are 0, 3, 6, 9 and 13.
                const std::int32_t y0 = c.h * b / bands;
                const std::int32_t y1 = c.h * (b + 1) / bands;
                // Reset for each band, so that the counts below belong to one call. The band
                // writes into the caller's raster, hence no block may remain live afterwards.
                testing::reset_heap_counters();
                ASSERT_TRUE(bilateral_smooth_rows_with(GetParam(), px.data(), out.data(), c.w,
                                                       c.h, stride, c.p.radius, c.p.sigma_space,
                                                       c.p.sigma_color, y0, y1));
                EXPECT_EQ(testing::heap_requests(), 1);
                EXPECT_EQ(testing::live_heap_blocks(), 0);
            }
            EXPECT_EQ(out, expected) << c.w << "x" << c.h << " radius " << c.p.radius << " in "
                                     << bands << " bands";
            // The same bands with one set of tables built for the whole picture.
            SharedBilateralTables tables;
            ASSERT_TRUE(build_shared_bilateral_tables(GetParam(), px.data(), c.w, c.h, stride,
                                                      c.p.radius, c.p.sigma_space,
                                                      c.p.sigma_color, &tables));
            // Without this refill the correct bytes left by the first pass would hide rows that
            // the second pass failed to write.
            std::fill(out.begin(), out.end(), 0xCD);
            for (std::int32_t b = 0; b < bands; ++b) {
                // The tables were built before this point, so their cost is not counted against
                // the band. The call takes no path, radius or sigmas, since those went into
                // building the tables.
                testing::reset_heap_counters();
                ASSERT_TRUE(bilateral_smooth_rows_shared(tables.tables, px.data(), out.data(),
                                                         c.w, c.h, stride, c.h * b / bands,
                                                         c.h * (b + 1) / bands));
                EXPECT_EQ(testing::heap_requests(), 1);
                EXPECT_EQ(testing::live_heap_blocks(), 0);
            }
            EXPECT_EQ(out, expected) << c.w << "x" << c.h << " radius " << c.p.radius << " in "
                                     << bands << " bands sharing their tables";
        }
    }
}

// Bands that share their tables smooth the interior of a picture wider than
// a tile in tiles of columns, each with its halo: a picture of exactly one
// tile, one column more, tiles with a last partial vector, radius 15 with
// pair weights (narrow) and without (wide), one band and several, bytes and
// posterisation levels decided.
TEST_P(BilateralFast, TilesOfColumnsMakeUpTheRows) {
    // Here tiles is the number of tiles the width is expected to need, checked before the pictures
    // are compared.
    struct Case {
        Params p;
        std::int32_t w;
        std::int32_t tiles;
    };
    std::vector<Case> cases;
    for (const Params p : {Params{1, 1.5, 12.0}, Params{2, 3.0, 30.0}, Params{}}) {
        const std::int32_t columns = tile_columns(p.radius, 4000, kTileScratchBytes);
        // The interior is the width less a radius on each side. If a tile held 500 columns at
        // radius 3, the three widths would be 506, 507 and 1027, for interiors of 500, 501 and
        // 1021 columns and so 1, 2 and 3 tiles.
        cases.push_back({p, columns + 2 * p.radius, 1});
        cases.push_back({p, columns + 2 * p.radius + 1, 2});
        cases.push_back({p, 2 * columns + 2 * p.radius + 21, 3});
    }
    // These two counts are written out instead of derived from tile_columns, so a change to the
    // scratch size or to the tiling may require new numbers here.
    cases.push_back({{15, 4.0, 30.0}, 120, 2});
    cases.push_back({{15, 4.0, 30.0}, 400, 6});
    const std::int32_t h = 23;
    const std::int32_t levels = 8;
    for (const Case& c : cases) {
        // Stops the test if the tiling changes, since the case would otherwise go on passing
        // without covering the number of tiles it was chosen for.
        ASSERT_EQ(tile_count(c.p.radius, c.w, kTileScratchBytes), c.tiles)
            << c.w << " wide, radius " << c.p.radius;
        const std::int32_t stride = stride_of(c.w);
        const Bytes px = ramp_and_noise(c.w, h, static_cast<std::uint32_t>(c.w));
        const HeapPtr<std::uint8_t> plain(bilateral_smooth_reference(
            px.data(), c.w, h, stride, c.p.radius, c.p.sigma_space, c.p.sigma_color));
        ASSERT_TRUE(plain);
        const Bytes expected = copy_of(plain.get(), h, stride);
        // The combined smoothing and posterising must equal two separate steps: the reference
        // smoothing, then posterize over its whole result.
        Bytes expected_levels = expected;
        posterize(expected_levels.data(), c.w, h, stride, levels);
        SharedBilateralTables tables;
        ASSERT_TRUE(build_shared_bilateral_tables(GetParam(), px.data(), c.w, h, stride,
                                                  c.p.radius, c.p.sigma_space, c.p.sigma_color,
                                                  &tables));
        // Three bands split the 23 rows at 7 and 15, so that bands start and end inside the
        // picture.
        for (const std::int32_t bands : {1, 3}) {
            Bytes out(expected.size(), 0xCD);
            Bytes out_levels(expected.size(), 0xCD);
            for (std::int32_t b = 0; b < bands; ++b) {
                const std::int32_t y0 = h * b / bands;
                const std::int32_t y1 = h * (b + 1) / bands;
                ASSERT_TRUE(bilateral_smooth_rows_shared(tables.tables, px.data(), out.data(), c.w,
                                                         h, stride, y0, y1));
                ASSERT_TRUE(bilateral_smooth_posterize_rows(tables.tables, px.data(),
                                                            out_levels.data(), c.w, h, stride,
                                                            levels, y0, y1));
            }
            EXPECT_EQ(out, expected) << c.w << " wide, radius " << c.p.radius << ", " << bands
                                     << " bands";
            EXPECT_EQ(out_levels, expected_levels)
                << c.w << " wide, radius " << c.p.radius << ", " << bands << " bands, levels";
        }
    }
}

// The scratch a band asks for is a tile's whatever the picture's width, and
// when it cannot be obtained the band fails and keeps nothing.
TEST_P(BilateralFast, ABandsScratchIsATilesWhateverTheWidth) {
    const std::int32_t h = 4;
    for (const std::int32_t radius : {1, 3, 8}) {
        // Both widths are held to the same bound, although a row of the second is four times as
        // long.
        for (const std::int32_t w : {4000, 16000}) {
            const Bytes px = pattern_pixels(w, h, 9);
            Bytes out(px.size());
            SharedBilateralTables tables;
            ASSERT_TRUE(build_shared_bilateral_tables(GetParam(), px.data(), w, h, stride_of(w),
                                                      radius, 3.0, 30.0, &tables));
            testing::reset_heap_counters();
            // Rows 1 and 2 only, with picture rows above and below the band for the window to
            // read.
            ASSERT_TRUE(bilateral_smooth_rows_shared(tables.tables, px.data(), out.data(), w, h,
                                                     stride_of(w), 1, 3));
            EXPECT_EQ(testing::heap_requests(), 1);
            // The allowance on top of the tile's scratch is 32 << 10 = 32768 bytes, whatever the
            // width or radius.
            EXPECT_LE(testing::largest_heap_request(), kTileScratchBytes + (32 << 10))
                << w << " wide, radius " << radius;
            // Created after the tables are built, so the request that fails is the band's own. It
            // goes out of scope with each iteration, before the next one builds its tables.
            const testing::HeapFailure failure(1);
            EXPECT_FALSE(bilateral_smooth_rows_shared(tables.tables, px.data(), out.data(), w, h,
                                                      stride_of(w), 1, 3));
            EXPECT_EQ(testing::heap_requests(), 1);
            EXPECT_EQ(testing::live_heap_blocks(), 0);
        }
    }
}

// Rows 4 to 7 with radius 3 read rows 1 to 10, so the band lies well inside the picture. A single
// request is expected even on failure, which rules out a second attempt.
TEST_P(BilateralFast, BandFailsWhenItsBlockCannotBeObtained) {
    const Bytes px = pattern_pixels(40, 12, 2);
    Bytes out(px.size());
    testing::HeapFailure failure(1);
    EXPECT_FALSE(bilateral_smooth_rows_with(GetParam(), px.data(), out.data(), 40, 12,
                                            stride_of(40), 3, 3.0, 30.0, 4, 8));
    EXPECT_EQ(testing::heap_requests(), 1);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
}

TEST_P(BilateralFast, TwoBlocksRequestedAndOnlyTheResultKept) {
    const Bytes px = pattern_pixels(40, 12, 2);
    testing::reset_heap_counters();
    // A raw pointer lets the test free the block itself and see the live count go from 1 to 0.
    std::uint8_t* out =
        bilateral_smooth_with(GetParam(), px.data(), 40, 12, stride_of(40), 3, 3.0, 30.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(testing::heap_requests(), 2);
    EXPECT_EQ(testing::live_heap_blocks(), 1);
    heap_free(out);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
}

TEST_P(BilateralFast, EitherRequestFailingGivesNullWithoutLeak) {
    const Bytes px = pattern_pixels(40, 12, 2);
    // When the second request fails, the block from the first must be given back, which the live
    // count of 0 checks. A request count equal to nth shows that nothing more is asked for after
    // the failure.
    for (int nth : {1, 2}) {
        testing::HeapFailure failure(nth);
        EXPECT_EQ(bilateral_smooth_with(GetParam(), px.data(), 40, 12, stride_of(40), 3, 3.0,
                                        30.0),
                  nullptr)
            << "request " << nth;
        EXPECT_EQ(testing::heap_requests(), nth) << "request " << nth;
        EXPECT_EQ(testing::live_heap_blocks(), 0) << "request " << nth;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BilateralFast, ::testing::ValuesIn(kBilateralPaths),
                         [](const ::testing::TestParamInfo<BilateralPath>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so the path names must keep to
                             // that.
                             return std::string(bilateral_path_name(info.param));
                         });

// Plain tests without the fixture, so the skip for unsupported paths does not apply to them.
TEST(BilateralDispatch, PortableAlwaysAvailableAndFastestIsSupported) {
    EXPECT_TRUE(bilateral_path_supported(BilateralPath::kPortable));
    EXPECT_TRUE(bilateral_path_supported(fastest_bilateral_path()));
}

// A window wider than the address space is a failed request like any other.
TEST(BilateralDispatch, HugeRadiusFailsAsARequest) {
    const Bytes px = pattern_pixels(3, 2, 1);
    // Requests are numbered from 1, so 0 makes none fail on purpose, and the null result has to
    // come from the size of the request itself.
    testing::HeapFailure none(0);
    // With a radius of INT32_MAX the window width 2 * radius + 1 is 4294967295, which does not fit
    // in 32 signed bits. Two requests and no live block mean that whatever was obtained before the
    // failure has been released.
    EXPECT_EQ(bilateral_smooth(px.data(), 3, 2, stride_of(3), INT32_MAX, 3.0, 30.0), nullptr);
    EXPECT_EQ(testing::heap_requests(), 2);
    EXPECT_EQ(testing::live_heap_blocks(), 0);
}

}  // namespace
}  // namespace posterink
