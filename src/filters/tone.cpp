/*
 * Rewrites the bytes of a raster in place, row by row, keeping nothing between calls. The
 * posterizing passes treat the three channels alike, so a row is simply 3 * width bytes, mapped
 * through a 256-entry table or, for power-of-two steps, by bit operations. The darkening passes
 * walk a second plane beside the raster, one byte per pixel, and subtract from all three channels
 * where that byte is non-zero.
 */
#include "filters/tone.h"

#include <cstddef>

namespace posterink {

void posterize(BgrRaster pixels, std::int32_t width, std::int32_t height,
               std::int32_t stride, std::int32_t levels) {
    // Outside 1..256 the step would be 0 (a division by zero) or negative.
    if (levels < 1 || levels > 256) return;
    // Integer division, so 129 to 256 levels all give step 1, which leaves every byte as it was.
    const std::int32_t step = 256 / levels;
    const std::int32_t half = step / 2;
    if ((step & (step - 1)) == 0) {
        // A power-of-two step divides by clearing low bits, and the result
        // (at most 256 - step / 2, or 255 for step 1) needs no clamping: a
        // form the compiler turns into whole-register byte operations.
        const auto keep = static_cast<std::uint8_t>(~(step - 1));
        // With 4 levels the step is 64, keep is 0xC0 and add is 32, so 200 becomes 192 + 32 = 224.
        const auto add = static_cast<std::uint8_t>(half);
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
            for (std::int32_t i = 0; i < 3 * width; ++i) {
                row[i] = static_cast<std::uint8_t>((row[i] & keep) + add);
            }
        }
        return;
    }
    // One division per byte value instead of one per channel byte.
    std::uint8_t level_of[256];
    for (std::int32_t v = 0; v < 256; ++v) {
        // The clamp matters when 256 is no multiple of step: 3 levels give step 85, and 255 maps
        // to 3 * 85 + 42 = 297, stored as 255.
        level_of[v] = static_cast<std::uint8_t>(clamp_to_byte((v / step) * step + half));
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t i = 0; i < 3 * width; ++i) row[i] = level_of[row[i]];
    }
}

void posterize_full_range(BgrRaster pixels, std::int32_t width, std::int32_t height,
                          std::int32_t stride, std::int32_t levels) {
    // A single level would make levels - 1, the divisor below, zero.
    if (levels < 2 || levels > 256) return;
    std::uint8_t level_of[256];
    for (std::int32_t v = 0; v < 256; ++v) {
        // Adding 127 rounds to the nearest level: with 4 levels, 42 gives 253 / 255 = 0 and 43
        // gives 256 / 255 = 1, shown as 85.
        const std::int32_t i = (v * (levels - 1) + 127) / 255;
        level_of[v] = static_cast<std::uint8_t>((i * 255 + (levels - 1) / 2) / (levels - 1));
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t i = 0; i < 3 * width; ++i) row[i] = level_of[row[i]];
    }
}

void darken_row_plain(std::uint8_t* pixels, const std::uint8_t* marks, std::int32_t width,
                      std::int32_t amount) {
    for (std::int32_t x = 0; x < width; ++x) {
        if (marks[x] == 0) continue;
        std::uint8_t* p = pixels + 3 * x;
        p[0] = static_cast<std::uint8_t>(clamp_to_byte(p[0] - amount));
        p[1] = static_cast<std::uint8_t>(clamp_to_byte(p[1] - amount));
        p[2] = static_cast<std::uint8_t>(clamp_to_byte(p[2] - amount));
    }
}

void darken_under_mask(BgrRaster pixels, ConstBytePlane mask, std::int32_t width,
                       std::int32_t height, std::int32_t stride, std::int32_t amount) {
    for (std::int32_t y = 0; y < height; ++y) {
        // The mask advances by width, not stride: its rows have no padding.
        darken_row_under_mask(pixels + static_cast<std::size_t>(y) * stride,
                              mask + static_cast<std::size_t>(y) * width, width, amount);
    }
}

void darken_by_coverage(BgrRaster pixels, ConstBytePlane coverage, std::int32_t width,
                        std::int32_t height, std::int32_t stride, std::int32_t amount) {
    // The amount each coverage takes off, once for all 256 coverages.
    std::int32_t taken[256];
    // For amounts of 0 or more, full coverage takes off exactly amount; with amount 40, coverage
    // 128 takes off 5247 / 255 = 20.
    for (std::int32_t c = 0; c < 256; ++c) taken[c] = (amount * c + 127) / 255;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* cover = coverage + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            // taken[0] is 0, so the skip only saves work.
            if (cover[x] == 0) continue;
            std::uint8_t* p = row + 3 * x;
            const std::int32_t t = taken[cover[x]];
            p[0] = static_cast<std::uint8_t>(clamp_to_byte(p[0] - t));
            p[1] = static_cast<std::uint8_t>(clamp_to_byte(p[1] - t));
            p[2] = static_cast<std::uint8_t>(clamp_to_byte(p[2] - t));
        }
    }
}

}  // namespace posterink
