/*
 * Checks how a picture is reduced to a few colours, either chosen from its own pixels or given by
 * the user. Pixels are counted into bins by count_colours, palette_from_counts turns the bins into
 * at most n colours and a table from bin to nearest colour, and apply_palette rewrites the pixels
 * in place through that palette. Counts have to start at zero and add up over calls, which lets
 * rows be handled in bands. The pixel helpers share one layout: blue, green, red bytes in rows of
 * stride_of(w) bytes.
 */
#include "filters/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "filters/oklab.h"
#include "support/bmp_fixture.h"

namespace posterink {
namespace {

using testing::Bytes;
using testing::pattern_pixels;
using testing::stride_of;
using Colour = std::tuple<int, int, int>;

// Distances between colours are measured with both hue axes scaled by kPaletteHueStretch and
// lightness left alone. The nearest-colour test needs this same measure, since plain Oklab could
// rank two colours the other way round.
Oklab stretched(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const Oklab c = oklab_from_srgb(r, g, b);
    return {c.l, kPaletteHueStretch * c.a, kPaletteHueStretch * c.b};
}

// Steps by the stride between rows, so padding bytes are not taken for colours, and turns the
// stored blue, green, red into red, green, blue tuples.
std::set<Colour> colours_of(const Bytes& px, std::int32_t w, std::int32_t h) {
    std::set<Colour> seen;
    const std::int32_t stride = stride_of(w);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &px[static_cast<std::size_t>(y) * stride + 3 * x];
            seen.insert({p[2], p[1], p[0]});
        }
    }
    return seen;
}

// Takes red, green, blue but stores blue first. Values have to lie in 0 to 255, as the casts would
// wrap others.
void paint(Bytes& px, std::int32_t w, std::int32_t x, std::int32_t y, int r, int g, int b) {
    std::uint8_t* p = &px[static_cast<std::size_t>(y) * stride_of(w) + 3 * x];
    p[0] = static_cast<std::uint8_t>(b);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
}

std::unique_ptr<Palette> palette_of(const Bytes& px, std::int32_t w, std::int32_t h, std::int32_t n) {
    std::vector<std::uint32_t> counts(kPaletteBins, 0);
    count_colours(px.data(), w, stride_of(w), 0, h, counts.data());
    auto palette = std::make_unique<Palette>();
    palette_from_counts(counts.data(), n, *palette);
    return palette;
}

TEST(Palette, AtMostNColoursChosenFromThePicture) {
    const std::int32_t w = 37, h = 23;
    for (const std::int32_t n : {2, 3, 8, 16, 64}) {
        // Made anew for each n, because apply_palette overwrites the pixels and a second turn
        // would start from a picture already reduced.
        Bytes px = pattern_pixels(w, h, 7);
        const auto palette = palette_of(px, w, h, n);
        EXPECT_LE(palette->size, n);
        apply_palette(px.data(), w, stride_of(w), 0, h, *palette);
        EXPECT_LE(static_cast<std::int32_t>(colours_of(px, w, h).size()), n) << n;
    }
}

TEST(Palette, KeepsPureBlackAndWhiteWhereThePictureHasThem) {
    const std::int32_t w = 20, h = 10;
    Bytes px = pattern_pixels(w, h, 3);
    paint(px, w, 0, 0, 0, 0, 0);
    paint(px, w, 5, 5, 255, 255, 255);
    // One black and one white pixel among 200 have to survive. With n = 2 they take up the whole
    // palette, so no other colour of the picture may push them out.
    for (const std::int32_t n : {2, 6}) {
        Bytes out = px;
        apply_palette(out.data(), w, stride_of(w), 0, h, *palette_of(px, w, h, n));
        const std::set<Colour> seen = colours_of(out, w, h);
        EXPECT_TRUE(seen.count({0, 0, 0})) << n;
        EXPECT_TRUE(seen.count({255, 255, 255})) << n;
        // The black pixel painted at (0, 0) has to stay black itself; black elsewhere in the
        // picture would not be enough.
        const std::uint8_t* corner = &out[0];
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << n;
    }
}

TEST(Palette, KeepsHuesAPerChannelCutWouldSplit) {
    // A blue-grey lake in a smooth ramp and an orange buoy: every palette
    // colour stays a blue-grey or an orange, nothing teal or purple.
    const std::int32_t w = 64, h = 16;
    Bytes px(static_cast<std::size_t>(h) * stride_of(w), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // v runs from 90 to 153, so the lake goes from (70, 85, 100) to (133, 148, 163), with
            // blue 30 above red throughout.
            const int v = 90 + x;
            paint(px, w, x, y, v - 20, v - 5, v + 10);
        }
    }
    // The buoy is 9 pixels of 1024, few enough to be lost if colours were chosen by count alone.
    for (std::int32_t y = 6; y < 9; ++y) for (std::int32_t x = 30; x < 33; ++x) paint(px, w, x, y, 235, 120, 20);
    const auto palette = palette_of(px, w, h, 4);
    bool orange = false;
    for (std::int32_t k = 0; k < palette->size; ++k) {
        const PaletteColour& c = palette->colours[k];
        // The margins leave room for averaging: the painted orange has 235 > 120 + 60 and 120 > 20
        // + 40.
        const bool is_orange = c.r > c.g + 60 && c.g > c.b + 40;
        const bool is_blue_grey = c.b >= c.g && c.g >= c.r && c.b - c.r <= 40;
        EXPECT_TRUE(is_orange || is_blue_grey) << int{c.r} << "," << int{c.g} << "," << int{c.b};
        orange = orange || is_orange;
    }
    EXPECT_TRUE(orange) << "the small orange subject keeps its colour";
}

TEST(Palette, MapsEveryBinToItsNearestColourAndBandsAgree) {
    const std::int32_t w = 31, h = 17;
    const Bytes px = pattern_pixels(w, h, 11);
    const auto palette = palette_of(px, w, h, 7);
    std::vector<Oklab> centres;
    for (std::int32_t k = 0; k < palette->size; ++k) {
        const PaletteColour& c = palette->colours[k];
        centres.push_back(stretched(c.r, c.g, c.b));
    }
    // Every bin's centre goes to the nearest colour (a sample of the bins).
    for (std::int32_t bin = 0; bin < kPaletteBins; bin += 97) {
        // A bin number packs 5 bits each of red, green and blue, red highest, and * 8 + 4 gives
        // the middle of the 8 values that share them. Bin 97 is 0, 3, 1 and stands for (4, 28,
        // 12).
        const Oklab here = stretched(static_cast<std::uint8_t>(((bin >> 10) & 31) * 8 + 4),
                                           static_cast<std::uint8_t>(((bin >> 5) & 31) * 8 + 4),
                                           static_cast<std::uint8_t>((bin & 31) * 8 + 4));
        const double chosen = oklab_distance2(here, centres[palette->nearest[bin]]);
        for (const Oklab& c : centres) EXPECT_LE(chosen, oklab_distance2(here, c)) << bin;
    }
    Bytes whole = px, banded = px;
    apply_palette(whole.data(), w, stride_of(w), 0, h, *palette);
    // The last band is clipped to the picture: with 17 rows the bands start at 0, 5, 10 and 15,
    // and the last holds 2 rows.
    for (std::int32_t y = 0; y < h; y += 5) apply_palette(banded.data(), w, stride_of(w), y, y + 5 > h ? h : y + 5, *palette);
    EXPECT_EQ(whole, banded);
    // Counting in bands gives the same palette.
    std::vector<std::uint32_t> counts(kPaletteBins, 0);
    // The same counts go into every call without clearing, so the five bands, the last of one row,
    // have to add up to the count of the whole picture.
    for (std::int32_t y = 0; y < h; y += 4) count_colours(px.data(), w, stride_of(w), y, y + 4 > h ? h : y + 4, counts.data());
    auto again = std::make_unique<Palette>();
    palette_from_counts(counts.data(), 7, *again);
    ASSERT_EQ(again->size, palette->size);
    for (std::int32_t k = 0; k < palette->size; ++k) {
        EXPECT_EQ(again->colours[k].r, palette->colours[k].r);
        EXPECT_EQ(again->colours[k].g, palette->colours[k].g);
        EXPECT_EQ(again->colours[k].b, palette->colours[k].b);
    }
}

TEST(Palette, UsersColoursAreTheOnlyOnes) {
    const std::int32_t w = 16, h = 16;
    Bytes px = pattern_pixels(w, h, 5);
    const PaletteColour mine[] = {{200, 30, 30}, {20, 20, 90}, {240, 230, 200}};
    auto palette = std::make_unique<Palette>();
    palette_from_colours(mine, 3, *palette);
    apply_palette(px.data(), w, stride_of(w), 0, h, *palette);
    for (const Colour& c : colours_of(px, w, h)) {
        EXPECT_TRUE(c == Colour(200, 30, 30) || c == Colour(20, 20, 90) || c == Colour(240, 230, 200));
    }
    // A pure red pixel goes to the red, a white one to the cream.
    Bytes two(static_cast<std::size_t>(stride_of(2)), 0);
    paint(two, 2, 0, 0, 255, 0, 0);
    paint(two, 2, 1, 0, 255, 255, 255);
    apply_palette(two.data(), 2, stride_of(2), 0, 1, *palette);
    // Index 2 is the red byte of the first pixel and 5 that of the second. Red alone tells the
    // three colours apart, being 200, 20 or 240.
    EXPECT_EQ(two[2], 200);
    EXPECT_EQ(two[5], 240);
}

}  // namespace
}  // namespace posterink
