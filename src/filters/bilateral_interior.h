// The interior of the fast smoothing, where the whole window lies inside the
// picture: window rows unpacked once per row, and one row kernel per
// instruction set. The kernels live in files of their own so that only they
// are compiled for wider instruction sets.
#ifndef POSTERINK_FILTERS_BILATERAL_INTERIOR_H
#define POSTERINK_FILTERS_BILATERAL_INTERIOR_H

#include <cstdint>

namespace posterink {

// One input row, unpacked per column. The packed forms let 16-bit lanes
// subtract the channels and a multiply-add square and sum them.
struct WindowRow {
    const std::int32_t* packed_bg;  // blue | green << 16
    const std::int32_t* packed_r;   // red
    const double* blue;
    const double* green;
    const double* red;
};

// One output row's interior span.
struct InteriorSpan {
    const WindowRow* rows;  // 2 * radius + 1 rows, from y - radius down to y + radius
    const double* spatial;  // (2 * radius + 1)^2 weights, row-major
    const double* colour;   // colour weight by squared distance
    std::int32_t radius;
    std::int32_t x_begin;  // first output column, at least radius
    std::int32_t x_end;    // one past the last, at most width - radius
    std::uint8_t* out;     // the output row, pixel 0
};

// Writes one output pixel from its sums as the plain form does: the weighted
// mean rounded and clamped, or the centre's own bytes (b, g, r) when the
// weights vanish.
void write_smoothed_pixel(std::uint8_t* out, double w_sum, double acc_r, double acc_g,
                          double acc_b, std::int32_t b, std::int32_t g, std::int32_t r);

// Each computes pixels x_begin .. x_end - 1 of the row exactly as the plain
// form does: neighbours in the same order, the same multiplies and adds.
void smooth_interior_portable(const InteriorSpan& span);
void smooth_interior_avx2(const InteriorSpan& span);
void smooth_interior_avx512(const InteriorSpan& span);

}  // namespace posterink

#endif
