// Picture layouts shared by the file and filter code.
//
// BgrRaster: height rows of stride bytes, in bitmap file order (for the usual
// positive height the first row is the bottom of the picture). Pixel (x, y)
// occupies bytes y * stride + 3x, +1, +2 as blue, green, red; the bytes between
// 3 * width and stride in each row are row padding.
//
// BytePlane: width * height bytes, one per pixel, row y at offset y * width,
// no padding, rows in the same order as the raster they belong to.
#ifndef POSTERINK_IMAGE_RASTER_H
#define POSTERINK_IMAGE_RASTER_H

#include <cstddef>
#include <cstdint>

namespace posterink {

using BgrRaster = std::uint8_t*;
using ConstBgrRaster = const std::uint8_t*;
using BytePlane = std::uint8_t*;
using ConstBytePlane = const std::uint8_t*;

// The largest pixel block accepted: every offset into it fits a signed 32-bit
// integer, which is what the pixel arithmetic uses.
constexpr std::int64_t kMaxPixelBlockBytes = INT32_MAX;

// Smallest multiple of 4 not below 3 * width, computed wide so that no width
// overflows here; callers check the block size before narrowing.
constexpr std::int64_t bgr_stride(std::int64_t width) {
    return (3 * width + 3) & ~std::int64_t{3};
}

inline std::int32_t clamp_to_byte(std::int32_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace posterink

#endif
