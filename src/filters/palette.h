// Palette mode: the picture reduced to a few colours chosen from the picture
// itself (k-means in Oklab over a histogram of its colours) or given by the
// caller, so that hues are kept instead of split channel by channel.
//
// The colours are counted in bins of 5 bits a channel. Counting is by bands
// (counts add up the same in any order), choosing the palette is one
// deterministic computation on the histogram, and mapping is a look-up per
// pixel, so the bytes do not depend on how the rows are shared out.
#ifndef POSTERINK_FILTERS_PALETTE_H
#define POSTERINK_FILTERS_PALETTE_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

constexpr std::int32_t kPaletteBins = 32 * 32 * 32;
constexpr std::int32_t kMaxPaletteColours = 64;

// Colours are compared in Oklab with its two colour axes (a, b) stretched by
// this, so that a change of hue counts for more than the same change of
// lightness: a picture's many shades of shadow do not take the places a
// boat's orange or a buoy's red needs.
constexpr double kPaletteHueStretch = 3.0;

// The bin of a colour: 5 high bits of red, green, blue.
inline std::int32_t palette_bin(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

// Adds the colours of rows [y0, y1) of a raster to counts (kPaletteBins entries).
void count_colours(ConstBgrRaster pixels, std::int32_t width, std::int32_t stride,
                   std::int32_t y0, std::int32_t y1, std::uint32_t* counts);

// One palette colour as bytes.
struct PaletteColour {
    std::uint8_t r, g, b;
};

// What palette mapping needs: the colours, and for every bin the index of the
// colour nearest to the bin's centre in the stretched Oklab (ties: the lower
// index).
struct Palette {
    std::int32_t size = 0;
    PaletteColour colours[kMaxPaletteColours];
    std::uint8_t nearest[kPaletteBins];
};

// Chooses up to `wanted` colours (1 .. kMaxPaletteColours) for the counted
// picture. Where the picture has black (its darkest bin) or white (its
// lightest bin), pure black or pure white is one of two or more. Fewer colours when
// the picture has fewer bins.
void palette_from_counts(const std::uint32_t* counts, std::int32_t wanted, Palette& palette);

// A palette of the caller's colours (1 .. kMaxPaletteColours of them).
void palette_from_colours(const PaletteColour* colours, std::int32_t count, Palette& palette);

// Replaces every pixel of rows [y0, y1) by its palette colour.
void apply_palette(BgrRaster pixels, std::int32_t width, std::int32_t stride, std::int32_t y0,
                   std::int32_t y1, const Palette& palette);

}  // namespace posterink

#endif
