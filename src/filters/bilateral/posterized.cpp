/*
 * Smooths a picture and then reduces its levels in place, either into a new buffer or over a band
 * of rows in the caller's. The smoothing is given a multiplier derived from the same levels that
 * posterize applies afterwards.
 */
#include "filters/bilateral/posterized.h"

#include <cstddef>

#include "filters/bilateral/row_driver.h"
#include "filters/tone.h"
#include "image/heap.h"

namespace posterink {

std::int32_t posterize_level_multiplier(std::int32_t levels) {
    if (levels < 1 || levels > 256) return 0;
    // A fixed-point reciprocal of the step: 8 levels give a step of 32 and 65536 / 32 + 1 = 2049,
    // and 100 * 2049 >> 16 is 3, as is 100 / 32.
    return 65536 / (256 / levels) + 1;
}

BgrRaster bilateral_smooth_posterized(ConstBgrRaster pixels, std::int32_t width,
                                      std::int32_t height, std::int32_t stride,
                                      std::int32_t radius, double sigma_space,
                                      double sigma_color, std::int32_t levels) {
    HeapPtr<std::uint8_t> out(static_cast<std::uint8_t*>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride))));
    if (!out) return nullptr;
    if (!smooth_rows_alone(fastest_bilateral_path(), SmoothingInput{pixels, width, height, stride},
                           out.get(), radius, sigma_space, sigma_color, 0, height, nullptr,
                           posterize_level_multiplier(levels))) {
        return nullptr;
    }
    posterize(out.get(), width, height, stride, levels);
    // Ownership passes to the caller only here; on the earlier null returns nothing is handed
    // over.
    return out.release();
}

bool bilateral_smooth_posterize_rows(const BilateralTables& tables, ConstBgrRaster pixels,
                                     BgrRaster out, std::int32_t width, std::int32_t height,
                                     std::int32_t stride, std::int32_t levels, std::int32_t y0,
                                     std::int32_t y1) {
    if (!smooth_rows_with_tables(tables, SmoothingInput{pixels, width, height, stride}, out, y0,
                                 y1, posterize_level_multiplier(levels))) {
        return false;
    }
    // out points at row 0 of the whole picture, so the band starts y0 strides in and is y1 - y0
    // rows high.
    posterize(out + static_cast<std::size_t>(y0) * static_cast<std::size_t>(stride), width,
              y1 - y0, stride, levels);
    return true;
}

}  // namespace posterink
