/*
 * Computes one output pixel as a weighted mean over the part of its window that lies inside the
 * picture, multiplying two table lookups for each neighbour and handing the four sums to
 * write_smoothed_pixel.
 */
#include "filters/bilateral/border_pixels.h"

#include <cstddef>

#include "filters/bilateral/interior.h"

namespace posterink {

void smooth_pixel_clipped(const BilateralTables& t, const SmoothingInput& p,
                          std::uint8_t* out_row, std::int32_t x, std::int32_t y) {
    const std::uint8_t* centre = p.pixels + static_cast<std::size_t>(y) * p.stride + 3 * x;
    const std::int32_t bc = centre[0];
    const std::int32_t gc = centre[1];
    const std::int32_t rc = centre[2];
    const std::int64_t r = t.radius;
    // With r = 3, y = 1 and height 10, dy runs from -1 to 3; 0 is in range for a pixel of the
    // picture, so the centre counts.
    const auto dy_lo = static_cast<std::int32_t>(-r > -y ? -r : -y);
    const auto dy_hi = static_cast<std::int32_t>(r < p.height - 1 - y ? r : p.height - 1 - y);
    const auto dx_lo = static_cast<std::int32_t>(-r > -x ? -r : -x);
    const auto dx_hi = static_cast<std::int32_t>(r < p.width - 1 - x ? r : p.width - 1 - x);
    double w_sum = 0.0;
    double acc_r = 0.0;
    double acc_g = 0.0;
    double acc_b = 0.0;
    for (std::int32_t dy = dy_lo; dy <= dy_hi; ++dy) {
        const std::uint8_t* n_row = p.pixels + static_cast<std::size_t>(y + dy) * p.stride;
        // Points at the middle entry of the table row for dy, so weights[dx] is valid for dx from
        // -r to r.
        const double* weights =
            t.spatial + static_cast<std::size_t>(dy + r) * t.n + static_cast<std::size_t>(r);
        for (std::int32_t dx = dx_lo; dx <= dx_hi; ++dx) {
            const std::uint8_t* q = n_row + 3 * (x + dx);
            const std::int32_t b = q[0];
            const std::int32_t g = q[1];
            const std::int32_t rr = q[2];
            // At most 3 * 255 * 255 = 195075, an index the colour table has to cover.
            const std::int32_t dist2 =
                (b - bc) * (b - bc) + (g - gc) * (g - gc) + (rr - rc) * (rr - rc);
            const double w = weights[dx] * t.colour[dist2];
            // Floating-point sums depend on the order of addition, so reordering these loops could
            // change the result.
            w_sum += w;
            acc_r += static_cast<double>(rr) * w;
            acc_g += static_cast<double>(g) * w;
            acc_b += static_cast<double>(b) * w;
        }
    }
    write_smoothed_pixel(out_row + 3 * x, w_sum, acc_r, acc_g, acc_b, bc, gc, rc);
}

}  // namespace posterink
