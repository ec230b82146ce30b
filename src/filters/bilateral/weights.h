// The weight tables of the smoothing, shared by its reference and fast forms so
// that both compute every weight by the same expression.
#ifndef POSTERINK_FILTERS_BILATERAL_WEIGHTS_H
#define POSTERINK_FILTERS_BILATERAL_WEIGHTS_H

#include <cstdint>

namespace posterink {

// The largest squared colour distance between two pixels: 3 * 255^2.
constexpr std::int32_t kMaxColourDistance2 = 3 * 255 * 255;

// Fills table[(i + radius) * n + (j + radius)], n = 2 * radius + 1, with the
// Gaussian of the offset (i, j), then scales it to sum to 1. radius >= 0.
void build_spatial_weights(double* table, std::int32_t radius, double sigma_space);

// The colour weight of one squared distance, exactly as each neighbour's weight
// is defined.
double colour_weight(std::int32_t dist2, double sigma_color);

// Fills table[d] = colour_weight(d, sigma_color) for d in 0..max_dist2.
void build_colour_weights(double* table, std::int32_t max_dist2, double sigma_color);

}  // namespace posterink

#endif
