// A threshold relative to the picture: from the statistics of its own Sobel
// gradient, so that "auto" asks for the same thing on a foggy lake and on a
// forest floor.
#ifndef POSTERINK_FILTERS_EDGE_THRESHOLD_H
#define POSTERINK_FILTERS_EDGE_THRESHOLD_H

#include <cstdint>

#include "image/raster.h"

namespace posterink {

// The largest truncated Sobel magnitude of a byte plane, 1020 * sqrt(2).
constexpr std::int32_t kMaxSobelMagnitude = 1442;
constexpr std::int32_t kGradientBins = kMaxSobelMagnitude + 1;

// The squared Sobel magnitude of luma at an interior pixel (x and y at
// least 1 from every border), and its square root truncated.
std::int32_t sobel_magnitude2(ConstBytePlane luma, std::int32_t width, std::int32_t x,
                              std::int32_t y);
std::int32_t sobel_magnitude(ConstBytePlane luma, std::int32_t width, std::int32_t x,
                             std::int32_t y);

// Adds the truncated Sobel magnitude of the interior pixels of rows [y0, y1)
// with odd x and odd y to histogram (kGradientBins entries).
void count_gradients(ConstBytePlane luma, std::int32_t width, std::int32_t height,
                     std::int32_t y0, std::int32_t y1, std::uint32_t* histogram);

struct EdgeThresholds {
    std::int32_t low;   // a weak edge: above this magnitude
    std::int32_t high;  // a strong edge: above this magnitude
};

// Thresholds for a picture with this gradient histogram. The strong one lies
// above the gradient of most of the picture (its texture and noise: a few
// times the median, at least the upper `share_percent` of the gradients) and
// never below a floor that a clean step of a few grey levels reaches, so that
// a flat or foggy picture does not get its noise outlined; the weak one is
// half of it.
EdgeThresholds auto_edge_thresholds(const std::uint32_t* histogram, std::int32_t share_percent);

}  // namespace posterink

#endif
