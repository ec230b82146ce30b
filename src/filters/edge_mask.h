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

// sobel_edge_mask for rows [y0, y1) of the mask only, reading the rows of luma
// next to them: bands of rows may be computed apart, at the same time.
void sobel_edge_rows(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold, std::int32_t y0,
                     std::int32_t y1);

// Grows the marks of the mask by a square of side 2 * radius + 1, clipped at
// the borders. If its scratch plane cannot be obtained the mask is left as it
// was, silently.
void dilate_mask(BytePlane mask, std::int32_t width, std::int32_t height,
                 std::int32_t radius);

// The two halves of dilate_mask with a radius of 0 or more, by bands of rows:
// the row window of mask rows [y0, y1) into the same rows of reach, then,
// once every row of reach is done, the column window of reach into rows
// [y0, y1) of mask. Together they give dilate_mask's result.
void dilate_rows_across(ConstBytePlane mask, BytePlane reach, std::int32_t width,
                        std::int32_t radius, std::int32_t y0, std::int32_t y1);
void dilate_rows_down(ConstBytePlane reach, BytePlane mask, std::int32_t width,
                      std::int32_t height, std::int32_t radius, std::int32_t y0,
                      std::int32_t y1);

}  // namespace posterink

#endif
