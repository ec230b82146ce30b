// The outline mask: brightness plane, Sobel threshold and dilation.
#ifndef POSTERINK_FILTERS_EDGE_MASK_H
#define POSTERINK_FILTERS_EDGE_MASK_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// plane = (299 R + 587 G + 114 B) / 1000 for every pixel (BT.601 in thousandths).
void luma_plane(ConstBgrRaster pixels, BytePlane plane, std::int32_t width,
                std::int32_t height, std::int32_t stride);

// mask = 255 where the Sobel gradient magnitude of luma, truncated to an
// integer, is greater than threshold; 0 elsewhere and on the outermost rows and
// columns.
void sobel_edge_mask(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold);

// The smallest squared gradient magnitude n whose square root, truncated to an
// integer, is greater than threshold, valid for every n the Sobel operator on
// bytes can give (0 .. 2 * 1020^2); INT32_MAX when no such n can occur.
std::int32_t sobel_edge_limit(std::int32_t threshold);

// Grows the marks of the mask by a square of side 2 * radius + 1, clipped at
// the borders. If its scratch plane cannot be obtained the mask is left as it
// was, silently.
void dilate_mask(BytePlane mask, std::int32_t width, std::int32_t height,
                 std::int32_t radius);

}  // namespace posterink

#endif
