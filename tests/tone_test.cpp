/*
 * Checks the passes that reduce colours to a few levels and darken pixels under a mask, comparing
 * output bytes with hand-worked numbers, with the formula restated in the test, or with a second
 * implementation. A typical test fills a small raster of 3-byte pixels in padded rows, runs a pass
 * on it in place and then compares. Because the passes overwrite their input, a test that needs
 * the original bytes copies them first or fills the buffer again. Masks hold one byte per pixel
 * with no row padding, so pixel and mask offsets are computed differently.
 */
#include "filters/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "support/bmp_fixture.h"
#include "support/instruction_set_caps.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::pattern_pixels;
using testing::stride_of;

// Neither pass maps this value to itself at the settings used with it below: 171 becomes 176 with
// 8 levels, and darkening by 80 then gives 96. Padding processed as if it were pixels therefore
// shows up as a changed byte.
constexpr std::uint8_t kPadSentinel = 0xAB;

// Sets every row padding byte to the sentinel so a stray write shows up.
void fill_padding(Bytes& px, std::int32_t width, std::int32_t height) {
    const std::int32_t stride = stride_of(width);
    for (std::int32_t y = 0; y < height; ++y) {
        // Padding starts after the 3 * width channel bytes; a width divisible by 4 has none, and
        // the loop does nothing.
        for (std::int32_t i = 3 * width; i < stride; ++i) px[y * stride + i] = kPadSentinel;
    }
}

// One level count with pairs of input byte and expected output. The number of pairs becomes the
// test picture's width and a divisor, so the list must not be empty.
struct LevelCase {
    std::int32_t levels;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> in_out;
};

class TonePosterizeLevels : public ::testing::TestWithParam<LevelCase> {};

// Each input value sits once in every channel position so that a pass which
// skips or mixes up channels is caught.
TEST_P(TonePosterizeLevels, MapsHandWorkedValues) {
    const LevelCase& c = GetParam();
    const auto n = static_cast<std::int32_t>(c.in_out.size());
    const std::int32_t stride = stride_of(n);
    Bytes px(static_cast<std::size_t>(3) * stride, 0);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < n; ++x) {
            for (std::int32_t ch = 0; ch < 3; ++ch) {
                // The index shifts by one per column, row and channel. With the four pairs for 2
                // levels, the first pixel holds 0, 127, 128 and the pixel below it 127, 128, 255.
                // The check further down uses the same index to find each byte's expected value.
                px[y * stride + 3 * x + ch] = c.in_out[(x + y + ch) % n].first;
            }
        }
    }
    posterize(px.data(), n, 3, stride, c.levels);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < n; ++x) {
            for (std::int32_t ch = 0; ch < 3; ++ch) {
                const auto& io = c.in_out[(x + y + ch) % n];
                EXPECT_EQ(px[y * stride + 3 * x + ch], io.second)
                    << "levels " << c.levels << ", input " << int{io.first};
            }
        }
    }
}

// The pairs sit on both sides of band edges. The step is 256 / levels in whole numbers and a value
// goes to its band's start plus half a step: with 8 levels the step is 32, so 31 gives 16 and 32
// gives 48. One level sends everything to 128; 256 levels have step 1 and half 0, which leaves
// each value alone.
INSTANTIATE_TEST_SUITE_P(
    Tone, TonePosterizeLevels,
    ::testing::Values(
        LevelCase{8, {{0, 16}, {31, 16}, {32, 48}, {63, 48}, {64, 80}, {127, 112},
                      {128, 144}, {223, 208}, {224, 240}, {255, 240}}},
        LevelCase{1, {{0, 128}, {77, 128}, {128, 128}, {255, 128}}},
        LevelCase{2, {{0, 64}, {127, 64}, {128, 192}, {255, 192}}},
        // step 85, half 42: the top value lands on 297 and is clamped.
        LevelCase{3, {{0, 42}, {84, 42}, {85, 127}, {169, 127}, {170, 212}, {254, 212},
                      {255, 255}}},
        LevelCase{256, {{0, 0}, {1, 1}, {200, 200}, {255, 255}}}));

// Holds because an output stays inside the band it came from. With 3 levels, 100 goes to 127,
// still in 85..169; the clamped 255 falls in the top band again and is clamped again.
TEST(TonePosterize, SecondPassChangesNothing) {
    for (std::int32_t levels : {1, 2, 3, 5, 7, 8, 100, 255, 256}) {
        Bytes once = pattern_pixels(7, 5, 3);
        posterize(once.data(), 7, 5, stride_of(7), levels);
        Bytes twice = once;
        posterize(twice.data(), 7, 5, stride_of(7), levels);
        EXPECT_EQ(twice, once) << "levels " << levels;
    }
}

TEST(TonePosterize, LevelCountOutsideRangeLeavesRasterUnchanged) {
    // Just outside 1..256 on both sides, plus the extremes of the type. In the step formula 0
    // would divide by zero, and 257 would give a step of 0 to divide by next.
    for (std::int32_t levels : {0, -1, 257, INT32_MIN, INT32_MAX}) {
        Bytes px = pattern_pixels(5, 3, 9);
        fill_padding(px, 5, 3);
        const Bytes before = px;
        posterize(px.data(), 5, 3, stride_of(5), levels);
        EXPECT_EQ(px, before) << "levels " << levels;
    }
}

// A 3 x 2 picture whose two mask rows differ, so a mask read with the wrong
// row or column offset is caught; mask byte 1 counts as marked like 255.
TEST(ToneDarken, DarkensMarkedPixelsOnly) {
    const std::int32_t w = 3;
    const std::int32_t h = 2;
    const std::int32_t stride = stride_of(w);
    const std::uint8_t in[h][w][3] = {{{240, 48, 80}, {240, 48, 80}, {81, 255, 0}},
                                      {{10, 20, 30}, {112, 144, 176}, {200, 200, 200}}};
    // Six bytes, three per row, while the pixel rows are 12 bytes apart: 9 of channels and 3 of
    // padding.
    const std::uint8_t mask[h * w] = {255, 0, 255, 0, 255, 1};
    // Marked channels lose 80 and stop at 0 instead of wrapping: 240 gives 160, 48 gives 0, and 81
    // gives 1.
    const std::uint8_t want[h][w][3] = {{{160, 0, 0}, {240, 48, 80}, {1, 175, 0}},
                                        {{10, 20, 30}, {32, 64, 96}, {120, 120, 120}}};
    Bytes px(static_cast<std::size_t>(h) * stride, 0);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t ch = 0; ch < 3; ++ch) px[y * stride + 3 * x + ch] = in[y][x][ch];
        }
    }
    darken_under_mask(px.data(), mask, w, h, stride, 80);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(px[y * stride + 3 * x + ch], want[y][x][ch])
                    << "pixel (" << x << ", " << y << ") channel " << ch;
            }
        }
    }
}

TEST(ToneDarken, AllZeroMaskChangesNothing) {
    Bytes px = pattern_pixels(6, 4, 5);
    const Bytes before = px;
    const Bytes mask(6 * 4, 0);
    darken_under_mask(px.data(), mask.data(), 6, 4, stride_of(6), 80);
    EXPECT_EQ(px, before);
}

TEST(ToneDarken, AllMarkedMaskDarkensEveryPixel) {
    const std::int32_t stride = stride_of(6);
    Bytes px = pattern_pixels(6, 4, 5);
    const Bytes before = px;
    const Bytes mask(6 * 4, 255);
    darken_under_mask(px.data(), mask.data(), 6, 4, stride, 80);
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t i = 0; i < 3 * 6; ++i) {
            const int v = before[y * stride + i];
            EXPECT_EQ(px[y * stride + i], v > 80 ? v - 80 : 0) << "row " << y << " byte " << i;
        }
    }
}

// Widths 1, 2 and 3 leave 1, 2 and 3 padding bytes per row.
TEST(ToneRowPadding, NeitherPassTouchesPadding) {
    for (std::int32_t w : {1, 2, 3, 5}) {
        const std::int32_t h = 3;
        Bytes px = pattern_pixels(w, h, 11);
        fill_padding(px, w, h);
        const Bytes mask(static_cast<std::size_t>(w) * h, 255);
        // Both passes run before the padding is checked, with every pixel marked so that darkening
        // has work to do right up to the row's end.
        posterize(px.data(), w, h, stride_of(w), 8);
        darken_under_mask(px.data(), mask.data(), w, h, stride_of(w), 80);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t i = 3 * w; i < stride_of(w); ++i) {
                EXPECT_EQ(px[y * stride_of(w) + i], kPadSentinel) << "width " << w << " row " << y;
            }
        }
    }
}

// Every level count on every byte value against the formula itself.
TEST(TonePosterize, EveryLevelCountOnEveryValue) {
    const std::int32_t w = 86;  // 258 channel bytes: every value once, and two more
    Bytes px(stride_of(w), 0);
    for (std::int32_t levels = 1; levels <= 256; ++levels) {
        // Refilled for each level count, since the previous round left its posterized values here.
        for (std::int32_t i = 0; i < 3 * w; ++i) px[i] = static_cast<std::uint8_t>(i % 256);
        posterize(px.data(), w, 1, stride_of(w), levels);
        const std::int32_t step = 256 / levels;
        for (std::int32_t i = 0; i < 3 * w; ++i) {
            const std::int32_t v = i % 256;
            // The clamp matters where the last band's middle lies past 255: with 5 levels the step
            // is 51, and 255 gives 255 + 25 = 280, stored as 255.
            const std::int32_t want = std::min(255, (v / step) * step + step / 2);
            ASSERT_EQ(px[i], want) << "levels " << levels << " value " << v;
        }
    }
}

}  // namespace
}  // namespace posterink

namespace posterink {
namespace {

// Here the levels are spread evenly from 0 to 255, unlike the band middles above. With 8 levels,
// 18 is 0.49 of a spacing and goes to 0, while 19 is 0.52 and goes to 36; 128 is 3.51 spacings, so
// it goes to the fourth level above black, 145.7, rounded to 146.
TEST(ToneFullRange, LevelsReachBlackAndWhite) {
    struct Case {
        std::int32_t levels;
        std::uint8_t in, out;
    };
    // The nearest level: with 8, levels 36.4 apart; with 6, 51.
    const Case cases[] = {{2, 0, 0},     {2, 127, 0},   {2, 128, 255},  {2, 255, 255},
                          {8, 0, 0},     {8, 18, 0},    {8, 19, 36},    {8, 128, 146},
                          {8, 237, 255}, {8, 236, 219}, {6, 26, 51},    {6, 25, 0},
                          {256, 0, 0},   {256, 77, 77}, {256, 255, 255}};
    for (const Case& c : cases) {
        Bytes px = {c.in, c.in, c.in, 0};
        posterize_full_range(px.data(), 1, 1, 4, c.levels);
        EXPECT_EQ(px[0], c.out) << c.levels << " levels, " << int{c.in};
        EXPECT_EQ(px[3], 0) << "padding";
    }
    // One level is refused here although posterize accepts it: a single level cannot be both black
    // and white, and the spacing 255 / (levels - 1) would divide by zero.
    for (const std::int32_t refused : {0, 1, 257}) {
        Bytes px = {5, 6, 7, 0};
        posterize_full_range(px.data(), 1, 1, 4, refused);
        EXPECT_EQ(px, (Bytes{5, 6, 7, 0}));
    }
}

// The amount is scaled by coverage / 255 before it is subtracted, and the result stops at 0.
// Coverage 128 of 80 is 40.2, so 200 becomes 160; coverage 64 of 200 is 50.2, so 255 becomes 205.
TEST(ToneCoverage, DarkensByTheShareCovered) {
    struct Case {
        std::uint8_t value, coverage;
        std::int32_t amount;
        std::uint8_t out;
    };
    const Case cases[] = {{200, 0, 80, 200},  {200, 255, 80, 120}, {200, 128, 80, 160},
                          {30, 255, 80, 0},   {200, 1, 255, 199},  {100, 255, 255, 0},
                          {255, 64, 200, 205}};
    for (const Case& c : cases) {
        Bytes px = {c.value, c.value, c.value, 9};
        const std::uint8_t cover[1] = {c.coverage};
        darken_by_coverage(px.data(), cover, 1, 1, 4, c.amount);
        EXPECT_EQ(px[0], c.out) << int{c.value} << " under " << int{c.coverage};
        EXPECT_EQ(px[2], c.out);
        EXPECT_EQ(px[3], 9) << "padding";
    }
    // Fully covered is the plain darkening.
    Bytes a = pattern_pixels(5, 3, 2), b = a;
    const Bytes all(15, 255);
    darken_by_coverage(a.data(), all.data(), 5, 3, stride_of(5), 80);
    darken_under_mask(b.data(), all.data(), 5, 3, stride_of(5), 80);
    EXPECT_EQ(a, b);
}

// The vector rows against the plain form on every instruction set Highway
// offers here: every width up to past four vectors of the widest target (each
// remainder of the vector length), masks sparse and dense with marks other
// than 255, every pixel byte, and amounts inside and outside 0..255.
TEST(ToneDarken, VectorRowsGiveThePlainBytesOnEveryTarget) {
    constexpr std::int32_t kWidth = 300;
    const Bytes steps = [] {
        Bytes b(3 * kWidth);
        // Since 7 is odd, the products modulo 256 run through every byte value in each 256
        // consecutive bytes.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
        return b;
    }();
    const Bytes noise = pattern_pixels(kWidth, 1, 3);
    std::vector<Bytes> masks;
    // The distance between marks: 1 marks every pixel, while 1000 exceeds the row and marks just
    // the first.
    for (const std::int32_t every : {1, 2, 3, 17, 64, 1000}) {
        Bytes m(kWidth, 0);
        for (std::int32_t x = 0; x < kWidth; x += every) {
            // Never 0, so each chosen pixel really is marked: multiples of 3 get 255, others 1 to
            // 200, such as 18 at x = 17.
            m[x] = static_cast<std::uint8_t>(x % 3 == 0 ? 255 : 1 + x % 200);
        }
        masks.push_back(m);
    }
    for (const InstructionSet cap : testing::instruction_set_caps()) {
        // Declared inside the loop so that it lives through all the comparisons for this
        // instruction set and is destroyed before the next one begins.
        const testing::CappedAt capped(cap);
        std::printf("darkening on %s\n", darken_target_name());
        // The test asks just that both forms agree, so it fixes no particular result for amounts
        // below 0 or above 255.
        for (const std::int32_t amount : {0, 1, 80, 128, 254, 255, 256, -1, -80, 1000}) {
            for (std::size_t k = 0; k < masks.size(); ++k) {
                for (std::int32_t width = 0; width <= kWidth; ++width) {
                    for (const Bytes* start : {&steps, &noise}) {
                        // The byte past the row must stay as it was.
                        Bytes v(start->begin(), start->begin() + 3 * width);
                        v.push_back(0xA5);
                        // Copied after the guard byte is added, so both forms start from identical
                        // buffers and the comparison covers that byte too, even at width 0, where
                        // it is the whole buffer.
                        Bytes q = v;
                        darken_row_under_mask(v.data(), masks[k].data(), width, amount);
                        darken_row_plain(q.data(), masks[k].data(), width, amount);
                        ASSERT_EQ(v, q) << "width " << width << ", mask " << k << ", amount "
                                        << amount << " on " << capped.name();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace posterink
