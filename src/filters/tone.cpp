#include "filters/tone.h"

#include <cstddef>

namespace posterink {

void posterize(BgrRaster pixels, std::int32_t width, std::int32_t height,
               std::int32_t stride, std::int32_t levels) {
    // Outside 1..256 the step would be 0 (a division by zero) or negative.
    if (levels < 1 || levels > 256) return;
    const std::int32_t step = 256 / levels;
    const std::int32_t half = step / 2;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t i = 0; i < 3 * width; ++i) {
            const std::int32_t v = row[i];
            row[i] = static_cast<std::uint8_t>(clamp_to_byte((v / step) * step + half));
        }
    }
}

void darken_under_mask(BgrRaster pixels, ConstBytePlane mask, std::int32_t width,
                       std::int32_t height, std::int32_t stride, std::int32_t amount) {
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* marks = mask + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            if (marks[x] == 0) continue;
            std::uint8_t* p = row + 3 * x;
            for (std::int32_t c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(clamp_to_byte(p[c] - amount));
            }
        }
    }
}

}  // namespace posterink
