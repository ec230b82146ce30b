// The smoothing followed by posterisation, fused: the chain reads the
// smoothed picture only through its posterisation levels, so the certified
// pass needs to decide only which level each channel falls in, not its byte.
// A mean near a rounding boundary inside a level then needs no exact
// recomputation; one near a level boundary still gets it. Posterisation maps
// every byte of one level to one value, so the result is the plain form's
// posterised.
#ifndef POSTERINK_FILTERS_BILATERAL_POSTERIZED_H
#define POSTERINK_FILTERS_BILATERAL_POSTERIZED_H

#include <cstdint>

#include "filters/bilateral/tables.h"
#include "image/raster.h"

namespace posterink {

// The multiplier m that gives a byte's posterisation level, byte / step with
// step = 256 / levels, as (byte * m) >> 16: m = 65536 / step + 1. Exact for
// every byte: with byte = q step + r, r < step, byte * m / 65536 lies in
// [byte / step, byte / step + byte / 65536], at most q + (step - 1) / step +
// 255 / 65536 < q + 1 since step <= 256. 0 for a level count outside 1..256,
// which posterisation leaves alone: then the bytes themselves are decided.
std::int32_t posterize_level_multiplier(std::int32_t levels);

// bilateral_smooth, then posterize(levels) of the result: the same bytes,
// with the same heap requests and failures.
BgrRaster bilateral_smooth_posterized(ConstBgrRaster pixels, std::int32_t width,
                                      std::int32_t height, std::int32_t stride,
                                      std::int32_t radius, double sigma_space,
                                      double sigma_color, std::int32_t levels);

// bilateral_smooth_rows_shared, then posterize(levels) of rows [y0, y1).
bool bilateral_smooth_posterize_rows(const BilateralTables& tables, ConstBgrRaster pixels,
                                     BgrRaster out, std::int32_t width, std::int32_t height,
                                     std::int32_t stride, std::int32_t levels, std::int32_t y0,
                                     std::int32_t y1);

}  // namespace posterink

#endif
