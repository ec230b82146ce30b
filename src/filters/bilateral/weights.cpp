#include "filters/bilateral/weights.h"

#include <cmath>
#include <cstddef>

#include "filters/bilateral/exp_precision.h"

namespace posterink {

void build_spatial_weights(double* table, std::int32_t radius, double sigma_space) {
    const ExpPrecision precision;
    const std::size_t n = 2 * static_cast<std::size_t>(radius) + 1;
    const double d = sigma_space * sigma_space * 2.0;
    // The order of the additions is fixed so that every build rounds the sum alike.
    double sum = 0.0;
    std::size_t k = 0;
    for (std::int32_t i = -radius; i <= radius; ++i) {
        for (std::int32_t j = -radius; j <= radius; ++j) {
            const double q = static_cast<double>(-(i * i + j * j));
            table[k] = std::exp(q / d);
            sum += table[k];
            ++k;
        }
    }
    if (sum > 0.0) {
        const double inv = 1.0 / sum;
        for (std::size_t m = 0; m < n * n; ++m) table[m] *= inv;
    }
}

double colour_weight(std::int32_t dist2, double sigma_color) {
    const ExpPrecision precision;
    const double e = sigma_color * sigma_color * 2.0;
    return std::exp(static_cast<double>(-dist2) / e);
}

void build_colour_weights(double* table, std::int32_t max_dist2, double sigma_color) {
    // Once for the whole table rather than once a weight.
    const ExpPrecision precision;
    for (std::int32_t d = 0; d <= max_dist2; ++d) table[d] = colour_weight(d, sigma_color);
}

}  // namespace posterink
