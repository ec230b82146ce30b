// Edge-preserving (bilateral) smoothing.
#ifndef POSTERINK_FILTERS_BILATERAL_H
#define POSTERINK_FILTERS_BILATERAL_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// Returns a new heap block of height * stride bytes: each pixel the mean of the
// (2 * radius + 1)^2 window around it, weighted by a Gaussian of the distance
// (sigma_space) times a Gaussian of the colour difference from the centre
// (sigma_color). Neighbours outside the picture are left out. Row padding of
// the result is zero. The input is only read. Returns null, printing nothing,
// when memory cannot be obtained. Release with heap_free.
BgrRaster bilateral_smooth(ConstBgrRaster pixels, std::int32_t width, std::int32_t height,
                           std::int32_t stride, std::int32_t radius, double sigma_space,
                           double sigma_color);

}  // namespace posterink

#endif
