// Per-channel tone passes over a raster, in place. Row padding is neither read
// nor written.
#ifndef POSTERINK_FILTERS_TONE_H
#define POSTERINK_FILTERS_TONE_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// Maps every channel byte v to (v / step) * step + step / 2, step = 256 / levels.
// A level count outside 1..256 leaves the raster unchanged.
void posterize(BgrRaster pixels, std::int32_t width, std::int32_t height,
               std::int32_t stride, std::int32_t levels);

// Maps every channel byte v to the nearest of levels spread evenly from 0 to
// 255: level i = v * (levels - 1) / 255 rounded, shown as i * 255 /
// (levels - 1) rounded, so that black and white are reachable and a dark
// picture keeps its mean. A level count outside 2..256 leaves the raster unchanged.
void posterize_full_range(BgrRaster pixels, std::int32_t width, std::int32_t height,
                          std::int32_t stride, std::int32_t levels);

// Lowers every channel of each pixel whose mask byte is non-zero by amount,
// clamped at 0 (and 255).
void darken_under_mask(BgrRaster pixels, ConstBytePlane mask, std::int32_t width,
                       std::int32_t height, std::int32_t stride, std::int32_t amount);

// The same for one row of width pixels and its width mask bytes, in vectors
// on the widest instruction set the processor has (darken_row.cpp).
void darken_row_under_mask(std::uint8_t* pixels, const std::uint8_t* marks, std::int32_t width,
                           std::int32_t amount);
// One pixel at a time: the plain form the vectors are held to, and their tail.
void darken_row_plain(std::uint8_t* pixels, const std::uint8_t* marks, std::int32_t width,
                      std::int32_t amount);
// The instruction set darken_row_under_mask runs on, as Highway names it.
const char* darken_target_name();

// Lowers every channel of each pixel by amount * coverage / 255 (rounded),
// coverage being the outline's share of the pixel in 255ths: anti-aliased ink.
void darken_by_coverage(BgrRaster pixels, ConstBytePlane coverage, std::int32_t width,
                        std::int32_t height, std::int32_t stride, std::int32_t amount);

}  // namespace posterink

#endif
