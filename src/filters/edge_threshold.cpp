#include "filters/edge_threshold.h"

#include <cmath>
#include <cstddef>

namespace posterink {
namespace {

// A step of 12 grey levels between flat areas gives a magnitude of 48.
constexpr std::int32_t kFloor = 48;
constexpr std::int32_t kMedianTimes = 3;

// The smallest magnitude m such that at least `percent` of the counted
// gradients are at most m.
std::int32_t percentile(const std::uint32_t* histogram, std::uint64_t total,
                        std::int32_t percent) {
    const std::uint64_t wanted = (total * static_cast<std::uint64_t>(percent) + 99) / 100;
    std::uint64_t seen = 0;
    for (std::int32_t m = 0; m < kGradientBins; ++m) {
        seen += histogram[m];
        if (seen >= wanted) return m;
    }
    return kMaxSobelMagnitude;
}

}  // namespace

std::int32_t sobel_magnitude2(ConstBytePlane luma, std::int32_t width, std::int32_t x,
                              std::int32_t y) {
    const std::uint8_t* t = luma + static_cast<std::size_t>(y - 1) * width;
    const std::uint8_t* m = t + width;
    const std::uint8_t* u = m + width;
    const std::int32_t gx =
        (t[x + 1] + 2 * m[x + 1] + u[x + 1]) - (t[x - 1] + 2 * m[x - 1] + u[x - 1]);
    const std::int32_t gy = (u[x - 1] + 2 * u[x] + u[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
    return gx * gx + gy * gy;
}

std::int32_t sobel_magnitude(ConstBytePlane luma, std::int32_t width, std::int32_t x,
                             std::int32_t y) {
    // The square root of an exact integer is correctly rounded by IEEE.
    return static_cast<std::int32_t>(std::sqrt(static_cast<double>(sobel_magnitude2(luma, width, x, y))));
}

void count_gradients(ConstBytePlane luma, std::int32_t width, std::int32_t height,
                     std::int32_t y0, std::int32_t y1, std::uint32_t* histogram) {
    if (y0 < 1) y0 = 1;
    if (y1 > height - 1) y1 = height - 1;
    // Every other row and column describe the picture as well, at a quarter
    // of the cost; rows by their own parity, so bands do not matter.
    for (std::int32_t y = y0 + (y0 % 2 == 0 ? 1 : 0); y < y1; y += 2) {
        for (std::int32_t x = 1; x < width - 1; x += 2) ++histogram[sobel_magnitude(luma, width, x, y)];
    }
}

EdgeThresholds auto_edge_thresholds(const std::uint32_t* histogram, std::int32_t share_percent) {
    std::uint64_t total = 0;
    for (std::int32_t m = 0; m < kGradientBins; ++m) total += histogram[m];
    std::int32_t high = kFloor;
    if (total > 0) {
        const std::int32_t median = percentile(histogram, total, 50);
        const std::int32_t upper = percentile(histogram, total, 100 - share_percent);
        if (kMedianTimes * median > high) high = kMedianTimes * median;
        if (upper > high) high = upper;
    }
    if (high > kMaxSobelMagnitude - 1) high = kMaxSobelMagnitude - 1;
    return {high / 2, high};
}

}  // namespace posterink
