// The smoothing of the pixels whose windows reach past the left or right edge
// of the picture, and of every pixel of a picture too narrow for an interior.
#ifndef POSTERINK_FILTERS_BILATERAL_BORDER_PIXELS_H
#define POSTERINK_FILTERS_BILATERAL_BORDER_PIXELS_H

#include <cstdint>

#include "filters/bilateral/tables.h"
#include "image/raster.h"

namespace posterink {

// The picture being smoothed.
struct SmoothingInput {
    ConstBgrRaster pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
};

// Pixel (x, y) into out_row by the plain form's loops, with the window
// clipped to the picture once instead of testing every neighbour.
void smooth_pixel_clipped(const BilateralTables& tables, const SmoothingInput& in,
                          std::uint8_t* out_row, std::int32_t x, std::int32_t y);

}  // namespace posterink

#endif
