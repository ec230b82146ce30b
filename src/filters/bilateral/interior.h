// The interior of the fast smoothing, the columns whose windows lie inside the
// picture from side to side: input rows unpacked once each, and one row
// kernel and one row unpacking per instruction set. The kernels live in files of their own so that only they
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

// The same arrays, to be filled.
struct RowArrays {
    std::int32_t* packed_bg;
    std::int32_t* packed_r;
    double* blue;
    double* green;
    double* red;
};

// Unpacks pixels x_begin .. x_end - 1 of a row of BGR bytes one by one.
inline void unpack_pixels(const std::uint8_t* pixels, std::int32_t x_begin, std::int32_t x_end,
                          const RowArrays& row) {
    for (std::int32_t x = x_begin; x < x_end; ++x) {
        const std::int32_t b = pixels[3 * x];
        const std::int32_t g = pixels[3 * x + 1];
        const std::int32_t r = pixels[3 * x + 2];
        row.packed_bg[x] = b | (g << 16);
        row.packed_r[x] = r;
        row.blue[x] = b;
        row.green[x] = g;
        row.red[x] = r;
    }
}

// The columns of one output row whose windows lie inside the picture from
// side to side. At the top and bottom of the picture a window loses the rows
// above or below it; those rows are simply left out, as the plain form's
// bounds tests leave them out.
struct InteriorSpan {
    const WindowRow* rows;   // the window rows inside the picture, top first
    std::int32_t row_count;
    std::int32_t centre;     // the output row's own row, as an index into rows
    const double* spatial;   // the weights of rows[0], then row by row,
                             // 2 * radius + 1 to a row
    const double* colour;    // colour weight by squared distance
    std::int32_t radius;
    std::int32_t x_begin;    // first output column, at least radius
    std::int32_t x_end;      // one past the last, at most width - radius
    std::uint8_t* out;       // the output row, pixel 0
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

// Each unpacks a row of width BGR pixels into the arrays.
void unpack_row_avx2(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row);
void unpack_row_avx512(const std::uint8_t* pixels, std::int32_t width, const RowArrays& row);

}  // namespace posterink

#endif
