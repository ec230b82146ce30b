// The plain form of the smoothing: one exponential per neighbour, bounds tested
// per neighbour. It defines the result the fast form must reproduce byte for
// byte, and the tests and benchmarks hold the fast form against it.
#include <cstddef>
#include <cstring>

#include "filters/bilateral/bilateral.h"
#include "filters/bilateral/round_to_nearest.h"
#include "filters/bilateral/weights.h"
#include "image/heap.h"

namespace posterink {

// Sums the window around each pixel directly, weighting every neighbour by its spatial table entry
// times its colour weight, then divides by the weight total. Returns null if either allocation
// fails; otherwise the caller receives a raster from heap_alloc with the same stride as the input.
BgrRaster bilateral_smooth_reference(ConstBgrRaster pixels, std::int32_t width,
                                     std::int32_t height, std::int32_t stride,
                                     std::int32_t radius, double sigma_space,
                                     double sigma_color) {
    // Constructed before the tables are built, so the weights as well as the sums round to
    // nearest, and the destructor restores the mode on every return.
    const RoundToNearest nearest;
    BgrRaster out = static_cast<BgrRaster>(
        heap_alloc(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride)));
    if (out == nullptr) return nullptr;

    // A negative radius has an empty window: every pixel is copied.
    const std::size_t n = radius < 0 ? 0 : 2 * static_cast<std::size_t>(radius) + 1;
    double* table = static_cast<double*>(heap_alloc(n * n * sizeof(double)));
    if (table == nullptr) {
        heap_free(out);
        return nullptr;
    }
    if (radius >= 0) build_spatial_weights(table, radius, sigma_space);

    const std::int32_t row_bytes = 3 * width;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in_row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out_row = out + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* centre = in_row + 3 * x;
            const std::int32_t bc = centre[0];
            const std::int32_t gc = centre[1];
            const std::int32_t rc = centre[2];
            double w_sum = 0.0;
            double acc_r = 0.0;
            double acc_g = 0.0;
            double acc_b = 0.0;
            for (std::int32_t dy = -radius; dy <= radius; ++dy) {
                const std::int32_t ny = y + dy;
                // Rows outside the picture add to neither the weights nor the sums, so the mean is
                // over what remains: at a corner with radius 1, four of the nine taps count.
                if (ny < 0 || ny >= height) continue;
                const std::uint8_t* n_row = pixels + static_cast<std::size_t>(ny) * stride;
                // Offsets run from -radius to radius, so adding radius gives table indices 0 to 2
                // * radius.
                const double* weights = table + static_cast<std::size_t>(dy + radius) * n;
                for (std::int32_t dx = -radius; dx <= radius; ++dx) {
                    const std::int32_t nx = x + dx;
                    if (nx < 0 || nx >= width) continue;
                    const std::uint8_t* p = n_row + 3 * nx;
                    const std::int32_t b = p[0];
                    const std::int32_t g = p[1];
                    const std::int32_t r = p[2];
                    // At most 3 * 255 * 255 = 195075, well within 32 bits.
                    const std::int32_t dist2 =
                        (b - bc) * (b - bc) + (g - gc) * (g - gc) + (r - rc) * (r - rc);
                    const double wc = colour_weight(dist2, sigma_color);
                    // Spatial times colour comes first, and the product is then multiplied by each
                    // channel. The vector kernels group it the same way; another grouping could
                    // change the last bits of the sums and so a byte.
                    const double w = weights[dx + radius] * wc;
                    w_sum += w;
                    acc_r += static_cast<double>(r) * w;
                    acc_g += static_cast<double>(g) * w;
                    acc_b += static_cast<double>(b) * w;
                }
            }
            std::uint8_t* o = out_row + 3 * x;
            // An empty window leaves the sum at 0 and takes the other branch, as does a NaN sum,
            // since the comparison is then false.
            if (w_sum > 1e-8) {
                // One reciprocal is multiplied into all three sums, as in the vector kernels;
                // dividing each sum instead may round differently. Adding 0.5 before the
                // truncating cast rounds to the nearest byte: a mean of 127.6 becomes 128.1, then
                // 128.
                const double inv = 1.0 / w_sum;
                o[0] = static_cast<std::uint8_t>(
                    clamp_to_byte(static_cast<std::int32_t>(inv * acc_b + 0.5)));
                o[1] = static_cast<std::uint8_t>(
                    clamp_to_byte(static_cast<std::int32_t>(inv * acc_g + 0.5)));
                o[2] = static_cast<std::uint8_t>(
                    clamp_to_byte(static_cast<std::int32_t>(inv * acc_r + 0.5)));
            } else {
                o[0] = centre[0];
                o[1] = centre[1];
                o[2] = centre[2];
            }
        }
        // Zero padding keeps stale heap contents out of the file written later.
        if (stride > row_bytes) {
            // With width 5 and stride 16, the pixels take 15 bytes and one byte is cleared.
            std::memset(out_row + row_bytes, 0, static_cast<std::size_t>(stride - row_bytes));
        }
    }

    heap_free(table);
    return out;
}

}  // namespace posterink
