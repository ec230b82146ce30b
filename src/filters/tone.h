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

// Lowers every channel of each pixel whose mask byte is non-zero by amount,
// clamped at 0 (and 255).
void darken_under_mask(BgrRaster pixels, ConstBytePlane mask, std::int32_t width,
                       std::int32_t height, std::int32_t stride, std::int32_t amount);

}  // namespace posterink

#endif
