// The interior kernel for any processor: one output pixel at a time.
#include "filters/bilateral/interior.h"
#include "image/raster.h"

namespace posterink {

void write_smoothed_pixel(std::uint8_t* out, double w_sum, double acc_r, double acc_g,
                          double acc_b, std::int32_t b, std::int32_t g, std::int32_t r) {
    // A sum that is tiny, zero or NaN fails this test, so the division below never sees a zero.
    if (w_sum > 1e-8) {
        const double inv = 1.0 / w_sum;
        // Adding 0.5 before the truncating cast rounds to nearest: a mean of 99.6 becomes 100.1
        // and is stored as 100.
        out[0] = static_cast<std::uint8_t>(
            clamp_to_byte(static_cast<std::int32_t>(inv * acc_b + 0.5)));
        out[1] = static_cast<std::uint8_t>(
            clamp_to_byte(static_cast<std::int32_t>(inv * acc_g + 0.5)));
        out[2] = static_cast<std::uint8_t>(
            clamp_to_byte(static_cast<std::int32_t>(inv * acc_r + 0.5)));
    } else {
        out[0] = static_cast<std::uint8_t>(b);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(r);
    }
}

// The vector kernels hand over spans narrower than their lanes, so the arithmetic here must keep
// their order: rows from the top, columns from the left.
void smooth_interior_portable(const InteriorSpan& span) {
    const std::int32_t radius = span.radius;
    const WindowRow& centre = span.rows[span.centre];
    for (std::int32_t x = span.x_begin; x < span.x_end; ++x) {
        const std::int32_t bc = centre.packed_bg[x] & 0xFFFF;
        const std::int32_t gc = centre.packed_bg[x] >> 16;
        const std::int32_t rc = centre.packed_r[x];
        double w_sum = 0.0;
        double acc_r = 0.0;
        double acc_g = 0.0;
        double acc_b = 0.0;
        // Starts again for every pixel and then advances with each tap, across row ends too, so it
        // must not be reset per row.
        const double* entry = span.spatial;
        for (std::int32_t i = 0; i < span.row_count; ++i) {
            const WindowRow& row = span.rows[i];
            for (std::int32_t at = x - radius; at <= x + radius; ++at, ++entry) {
                const std::int32_t db = (row.packed_bg[at] & 0xFFFF) - bc;
                const std::int32_t dg = (row.packed_bg[at] >> 16) - gc;
                const std::int32_t dr = row.packed_r[at] - rc;
                // Differences of 3, 4 and 0 read colour[25]; the largest index is 3 * 255 * 255 =
                // 195075. The weight is formed before it meets a channel, since another grouping
                // could round differently.
                const double w = *entry * span.colour[db * db + dg * dg + dr * dr];
                w_sum += w;
                acc_r += row.red[at] * w;
                acc_g += row.green[at] * w;
                acc_b += row.blue[at] * w;
            }
        }
        write_smoothed_pixel(span.out + 3 * x, w_sum, acc_r, acc_g, acc_b, bc, gc, rc);
    }
}

}  // namespace posterink
