// The outline mask: brightness plane, Sobel threshold and dilation.
#ifndef POSTERINK_FILTERS_EDGE_MASK_H
#define POSTERINK_FILTERS_EDGE_MASK_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// plane = (299 R + 587 G + 114 B) / 1000 for every pixel (BT.601 in thousandths).
void luma_plane(ConstBgrRaster pixels, BytePlane plane, std::int32_t width,
                std::int32_t height, std::int32_t stride);

// The same for one row of width pixels into width bytes, in vectors on the
// widest instruction set the processor has (luma_row.cpp).
void luma_row(const std::uint8_t* pixels, std::uint8_t* out, std::int32_t width);
// One pixel at a time: the plain form the vectors are held to, and their tail.
void luma_row_plain(const std::uint8_t* pixels, std::uint8_t* out, std::int32_t width);
// The instruction set luma_row runs on, as Highway names it.
const char* luma_target_name();

// mask = 255 where the Sobel gradient magnitude of luma, truncated to an
// integer, is greater than threshold; 0 elsewhere and on the outermost rows and
// columns.
void sobel_edge_mask(ConstBytePlane luma, BytePlane mask, std::int32_t width,
                     std::int32_t height, std::int32_t threshold);

// The smallest squared gradient magnitude n whose square root, truncated to an
// integer, is greater than threshold, valid for every n the Sobel operator on
// bytes can give (0 .. 2 * 1020^2); INT32_MAX when no such n can occur.
std::int32_t sobel_edge_limit(std::int32_t threshold);

// One row of the mask from the luma rows above, at and below it (a row with
// all three, so neither the first nor the last): the outermost columns stay
// 0, and a row of 2 pixels or fewer is all 0. limit is sobel_edge_limit's.
// In vectors on the widest instruction set the processor has (sobel_row.cpp).
void sobel_edge_row(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                    std::uint8_t* out, std::int32_t width, std::int32_t limit);
// One pixel at a time from column from (at least 1) on, the outermost columns
// included: the plain form the vectors are held to, and their tail.
void sobel_edge_row_plain(const std::uint8_t* above, const std::uint8_t* row,
                          const std::uint8_t* below, std::uint8_t* out, std::int32_t width,
                          std::int32_t limit, std::int32_t from);
// The instruction set sobel_edge_row runs on, as Highway names it.
const char* sobel_target_name();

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
// The row window of one row, radius 0 or more.
void dilate_row_across(const std::uint8_t* mask, std::uint8_t* reach, std::int32_t width,
                       std::int32_t radius);
void dilate_rows_down(ConstBytePlane reach, BytePlane mask, std::int32_t width,
                      std::int32_t height, std::int32_t radius, std::int32_t y0,
                      std::int32_t y1);
// The column window of one row: out = 255 where any of count rows of reach is
// marked, else 0, the rows being first, first + 1, ... counted round a block
// of ring_rows rows (a whole plane, or a ring of the last rows made).
void dilate_row_down(ConstBytePlane reach, std::int32_t ring_rows, std::int32_t first,
                     std::int32_t count, std::uint8_t* out, std::int32_t width);

}  // namespace posterink

#endif
